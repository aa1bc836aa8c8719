// The client's command line: the values the launcher passes when it starts the client.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "client_sdk/last_error.h"
#include "client_sdk/launcher_client.h"
#include "platform/process.h"

namespace {

using client_sdk::Fail;

constexpr std::string_view kServer = " -server ";
// The optional values, in the order the launcher appends them.
constexpr std::string_view kOptions[] = {" -affiliateid ", " -referrerid ", " -promocode "};
constexpr std::size_t kOptionCount = std::size(kOptions);

struct Parsed {
    std::string program;
    std::string processArgs;
    std::string server;
    std::optional<std::string> options[kOptionCount];
};

// The first `what` in `text` at or after `from` that lies outside double quotes (a quote after an
// odd number of backslashes is escaped): a marker inside a quoted value is part of the value.
std::size_t FindUnquoted(std::string_view text, std::string_view what, std::size_t from = 0) {
    bool quoted = false;
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!quoted && i >= from && text.substr(i, what.size()) == what) return i;
        const char c = text[i];
        if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return std::string_view::npos;
}

// A value the launcher quoted (it holds a blank or a quote) without its quoting; others as they
// are.
std::string Unquoted(std::string_view value) {
    if (value.empty() || value.front() != '"') return std::string(value);
    const auto parts = platform::SplitCommandLine(value);
    return parts.size() == 1 ? parts.front() : std::string(value);
}

// Splits `text` by the launcher's layout; false with `error` set when it does not follow it.
bool Parse(std::string_view text, Parsed& out, std::string& error) {
    if (text.empty() || text.front() != '"') {
        error = "the command line does not start with the quoted program path";
        return false;
    }
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) {
        error = "the quote around the program path is not closed";
        return false;
    }
    out.program = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty() || rest.front() != ' ') {
        error = "no space after the program path";
        return false;
    }
    const std::size_t server = FindUnquoted(rest, kServer);
    if (server == std::string_view::npos) {
        error = "no \" -server \" in the command line";
        return false;
    }
    // Between the path and " -server ": one space, then ProcessArgs (when set).
    if (server > 0) out.processArgs = std::string(rest.substr(1, server - 1));

    // From the space that ends " -server ": an option right after it leaves the address empty.
    const std::string_view tail = rest.substr(server + kServer.size() - 1);
    std::size_t at[kOptionCount];
    std::size_t previous = 0;
    bool any = false;
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        at[i] = FindUnquoted(tail, kOptions[i]);
        if (at[i] == std::string_view::npos) continue;
        if (FindUnquoted(tail, kOptions[i], at[i] + 1) != std::string_view::npos) {
            error = "\"" + std::string(kOptions[i].substr(1, kOptions[i].size() - 2)) +
                    "\" appears more than once";
            return false;
        }
        if (any && at[i] < previous) {
            error = "\"" + std::string(kOptions[i].substr(1, kOptions[i].size() - 2)) +
                    "\" is out of order";
            return false;
        }
        previous = at[i];
        any = true;
    }
    // Each value runs up to the next option present, or to the end.
    auto valueEnd = [&](std::size_t from) {
        for (std::size_t j = from; j < kOptionCount; ++j) {
            if (at[j] != std::string_view::npos) return at[j];
        }
        return tail.size();
    };
    const std::size_t serverEnd = valueEnd(0);
    if (serverEnd > 1) out.server = Unquoted(tail.substr(1, serverEnd - 1));
    if (out.server.empty()) {
        error = "\"-server\" has no address";
        return false;
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (at[i] == std::string_view::npos) continue;
        const std::size_t begin = at[i] + kOptions[i].size();
        const std::size_t end = valueEnd(i + 1);
        if (end <= begin) {
            error = "\"" + std::string(kOptions[i].substr(1, kOptions[i].size() - 2)) +
                    "\" has no value";
            return false;
        }
        out.options[i] = Unquoted(tail.substr(begin, end - begin));
    }
    return true;
}

// Copies the parsed strings into one block owned by *out.
void Fill(const Parsed& parsed, lc_launch_args* out) {
    const std::string* fields[] = {&parsed.program,
                                   &parsed.processArgs,
                                   &parsed.server,
                                   parsed.options[0] ? &*parsed.options[0] : nullptr,
                                   parsed.options[1] ? &*parsed.options[1] : nullptr,
                                   parsed.options[2] ? &*parsed.options[2] : nullptr};
    std::size_t total = 0;
    for (const std::string* f : fields) {
        if (f) total += f->size() + 1;
    }
    char* block = static_cast<char*>(std::malloc(total));
    const char* pointers[std::size(fields)] = {};
    char* cursor = block;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (!fields[i]) continue;
        std::memcpy(cursor, fields[i]->c_str(), fields[i]->size() + 1);
        pointers[i] = cursor;
        cursor += fields[i]->size() + 1;
    }
    out->program = pointers[0];
    out->process_args = pointers[1];
    out->server = pointers[2];
    out->affiliate_id = pointers[3];
    out->referrer_id = pointers[4];
    out->promocode = pointers[5];
    out->storage_ = block;
}

// The command line as the launcher built it: the text after the program name, with the quoted
// program path in front when the text does not start with it already.
std::string FullCommandLine(int argc, char** argv) {
    const std::string text = platform::CommandLineOf(argc, argv);
    const std::string quoted = "\"" + std::string(argc > 0 && argv[0] ? argv[0] : "") + "\"";
    if (text.compare(0, quoted.size(), quoted) == 0) return text;
    if (!text.empty() && text.front() == ' ') return quoted + text;
    return quoted + " " + text;
}

}  // namespace

extern "C" {

int lc_parse_launch_args(const char* command_line, lc_launch_args* out) {
    client_sdk::ClearLastError();
    if (!out) return Fail(0, "no structure for the result");
    *out = lc_launch_args{};
    if (!command_line) return Fail(0, "no command line");
    Parsed parsed;
    std::string error;
    if (!Parse(command_line, parsed, error)) return Fail(0, error);
    Fill(parsed, out);
    return 1;
}

int lc_launch_args_from_main(int argc, char** argv, lc_launch_args* out) {
    if (argc < 1 || !argv || !argv[0]) {
        client_sdk::ClearLastError();
        if (out) *out = lc_launch_args{};
        return Fail(0, "no program name in the arguments");
    }
    return lc_parse_launch_args(FullCommandLine(argc, argv).c_str(), out);
}

size_t lc_command_line_text(int argc, char** argv, char* buffer, size_t size) {
    client_sdk::ClearLastError();
    const std::string text = argc > 0 && argv ? platform::CommandLineOf(argc, argv) : std::string();
    if (buffer && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

void lc_free_launch_args(lc_launch_args* args) {
    if (!args) return;
    std::free(args->storage_);
    *args = lc_launch_args{};
}

}  // extern "C"
