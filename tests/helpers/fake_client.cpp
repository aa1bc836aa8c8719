// Test helper: a game client built on the client library. Tests start it as the client program
// the launcher runs, so its behaviour comes from a configuration file, never from its command
// line: the file named by FAKE_CLIENT_CONFIG, otherwise "fake_client.conf" next to the program,
// otherwise the defaults.
//
// Configuration: one "key = value" a line; blank lines and lines starting with "#" are skipped;
// an unknown key, a repeated key (except download_task and download_followup) or a bad value
// ends the program with exit code 2 and a message on stderr.
//   short_name = TEXT         identity answered in the handshake (default "fake")
//   window_class = TEXT       class of the main window (default "FakeClientWindow")
//   record = PATH             the record file, appended to (default: no record)
//   start_delay_ms = N|never  when to signal the start event after the window exists (default 0)
//   handshake = honest|zero   answer the handshake truthfully, or always 0 (default honest)
//   exit_at_once = 0|1        end right after recording the command line (default 0)
//   stay_ms = N|forever       how long to run after the window exists (default 60000)
//   exit_code = N             the exit code (default 0)
//   download_launcher = PATH  open the download pipe and start this launcher with "/download"
//   download_task = ID NAMES  a task requested once the launcher is ready (NAMES: a|b|c);
//                             repeatable, requested in the order given
//   download_followup = AFTER ID NAMES  a task requested once the result of task AFTER
//                             arrived (whatever its status); repeatable
//
// Record file: one line per event, written and flushed at once. Fields are separated by one
// space; the last field of a line may be text, in which "\" , line feed, carriage return and
// tab are written as "\\", "\n", "\r" and "\t".
//   start PID
//   cmdline TEXT                     the command-line text the launcher gave (after the program)
//   cwd PATH                         the working folder it was started in
//   uid N                            the real user id it runs as
//   window HWND
//   no-window TEXT                   the window could not be registered: the library's reason
//   signal ok|failed                 the start event was set, or no launcher waited for it
//   identity ANSWER SIZE TEXT        a handshake: the reply given, the data size, the text up to
//                                    the first zero byte
//   activate WPARAM
//   message MSG WPARAM LPARAM        any other message (decimal numbers)
//   download-open ok|failed
//   launcher PID|failed              the download launcher was started
//   ready LAUNCHER_HWND OK           message 2674 (OK 1 when lParam was 0)
//   request ID ok|failed NAMES
//   result ID STATUS                 message 2675
//   exit CODE
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client_sdk/launcher_client.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Task {
    uintptr_t id = 0;
    std::string names;
    std::optional<uintptr_t> after;  // a follow-up: requested once this task's result came
};

struct Config {
    std::string shortName = "fake";
    std::string windowClass = "FakeClientWindow";
    std::string record;
    std::optional<long> startDelayMs = 0;  // none: never
    bool honest = true;
    bool exitAtOnce = false;
    std::optional<long> stayMs = 60000;  // none: forever
    int exitCode = 0;
    std::string downloadLauncher;
    std::vector<Task> tasks;
};

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParseNumber(const std::string& text, long& out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    out = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

bool ParseBool(const std::string& text, bool& out) {
    if (text != "0" && text != "1") return false;
    out = text == "1";
    return true;
}

// A number, or `word` for none.
bool ParseNumberOr(const std::string& text, const char* word, std::optional<long>& out) {
    if (text == word) {
        out.reset();
        return true;
    }
    long n = 0;
    if (!ParseNumber(text, n)) return false;
    out = n;
    return true;
}

bool ParseConfig(std::istream& in, Config& config, std::string& error) {
    std::map<std::string, int> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "no \"=\"";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key != "download_task" && key != "download_followup" && seen[key]++ > 0) {
            error = where + "\"" + key + "\" is given twice";
            return false;
        }
        long n = 0;
        bool ok = true;
        if (key == "short_name") {
            config.shortName = value;
        } else if (key == "window_class") {
            config.windowClass = value;
            ok = !value.empty();
        } else if (key == "record") {
            config.record = value;
        } else if (key == "start_delay_ms") {
            ok = ParseNumberOr(value, "never", config.startDelayMs);
        } else if (key == "handshake") {
            ok = value == "honest" || value == "zero";
            config.honest = value == "honest";
        } else if (key == "exit_at_once") {
            ok = ParseBool(value, config.exitAtOnce);
        } else if (key == "stay_ms") {
            ok = ParseNumberOr(value, "forever", config.stayMs);
        } else if (key == "exit_code") {
            ok = ParseNumber(value, n) && n <= 255;
            config.exitCode = static_cast<int>(n);
        } else if (key == "download_launcher") {
            config.downloadLauncher = value;
            ok = !value.empty();
        } else if (key == "download_task") {
            const auto space = value.find(' ');
            ok = space != std::string::npos && ParseNumber(value.substr(0, space), n);
            if (ok) config.tasks.push_back({static_cast<uintptr_t>(n), Trim(value.substr(space))});
        } else if (key == "download_followup") {
            const auto first = value.find(' ');
            const auto second = first == std::string::npos ? first : value.find(' ', first + 1);
            long after = 0;
            ok = second != std::string::npos && ParseNumber(value.substr(0, first), after) &&
                 ParseNumber(value.substr(first + 1, second - first - 1), n);
            if (ok) {
                config.tasks.push_back({static_cast<uintptr_t>(n), Trim(value.substr(second)),
                                        static_cast<uintptr_t>(after)});
            }
        } else {
            error = where + "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = where + "bad value \"" + value + "\" for \"" + key + "\"";
            return false;
        }
    }
    return true;
}

std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The record file and what the callbacks need. Used by the main thread only.
struct Client {
    Config config;
    std::FILE* record = nullptr;
    lc_window window = 0;

    void Write(const std::string& line) {
        if (!record) return;
        std::fputs((line + "\n").c_str(), record);
        std::fflush(record);
    }
};

// Requests the tasks that follow the result of task `after` (none: the first tasks).
void RequestTasks(Client& c, std::optional<uintptr_t> after) {
    for (const Task& task : c.config.tasks) {
        if (task.after != after) continue;
        std::vector<std::string> parts;
        std::string::size_type from = 0;
        for (;;) {
            const auto bar = task.names.find('|', from);
            parts.push_back(task.names.substr(from, bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        std::vector<const char*> names;
        for (const std::string& p : parts) names.push_back(p.c_str());
        const bool ok = lc_download_request(c.window, task.id, names.data(), names.size()) == 1;
        c.Write("request " + std::to_string(task.id) + (ok ? " ok " : " failed ") +
                Escape(task.names));
    }
}

lc_callbacks Callbacks(Client& client) {
    lc_callbacks cb{};
    cb.user = &client;
    cb.on_identity = [](void* user, lc_window, const void* data, uint32_t size, int match) {
        auto& c = *static_cast<Client*>(user);
        const char* bytes = static_cast<const char*>(data);
        const std::size_t length = bytes ? strnlen(bytes, size) : 0;
        const int answer = c.config.honest ? match : 0;
        c.Write("identity " + std::to_string(answer) + " " + std::to_string(size) + " " +
                Escape(std::string_view(bytes ? bytes : "", length)));
        return answer;
    };
    cb.on_activate = [](void* user, lc_window, uintptr_t wparam) {
        static_cast<Client*>(user)->Write("activate " + std::to_string(wparam));
    };
    cb.on_download_ready = [](void* user, lc_window, lc_window launcher, int ok) {
        auto& c = *static_cast<Client*>(user);
        c.Write("ready " + std::to_string(launcher) + " " + std::to_string(ok));
        if (ok) RequestTasks(c, std::nullopt);
    };
    cb.on_download_result = [](void* user, lc_window, uintptr_t id, int status) {
        auto& c = *static_cast<Client*>(user);
        c.Write("result " + std::to_string(id) + " " + std::to_string(status));
        if (id != 0) RequestTasks(c, id);
    };
    cb.on_message = [](void* user, lc_window, uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        static_cast<Client*>(user)->Write("message " + std::to_string(msg) + " " +
                                          std::to_string(w) + " " + std::to_string(l));
        return 0;
    };
    return cb;
}

std::string ConfigPath() {
    if (const char* given = std::getenv("FAKE_CLIENT_CONFIG"); given && *given) return given;
    std::string exe = platform::OwnExecutablePath();
    const auto slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) +
           "fake_client.conf";
}

long MsUntil(Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return std::max<long>(0, static_cast<long>(ms.count()));
}

}  // namespace

int main(int argc, char** argv) {
    Client client;
    const std::string configPath = ConfigPath();
    if (std::ifstream in(configPath); in) {
        std::string error;
        if (!ParseConfig(in, client.config, error)) {
            std::fprintf(stderr, "fake_client: %s: %s\n", configPath.c_str(), error.c_str());
            return 2;
        }
    } else if (std::getenv("FAKE_CLIENT_CONFIG")) {
        std::fprintf(stderr, "fake_client: cannot read %s\n", configPath.c_str());
        return 2;
    }
    const Config& config = client.config;
    if (!config.record.empty()) {
        client.record = std::fopen(config.record.c_str(), "a");
        if (!client.record) {
            std::fprintf(stderr, "fake_client: cannot open %s\n", config.record.c_str());
            return 2;
        }
    }
    auto finish = [&](int code) {
        client.Write("exit " + std::to_string(code));
        if (client.record) std::fclose(client.record);
        return code;
    };

    client.Write("start " + std::to_string(platform::CurrentProcessId()));
    client.Write("cmdline " + Escape(platform::CommandLineOf(argc, argv)));
    client.Write("cwd " + Escape(platform::CurrentDirectory()));
    // The account the game runs as: the player's, never root through the launcher.
    client.Write("uid " + std::to_string(getuid()));
    if (config.exitAtOnce) return finish(config.exitCode);

    const lc_callbacks callbacks = Callbacks(client);
    client.window = lc_register_window(config.windowClass.c_str(), "Fake client",
                                       config.shortName.c_str(), &callbacks);
    if (client.window == 0) {
        std::fprintf(stderr, "fake_client: %s\n", lc_last_error());
        client.Write("no-window " + Escape(lc_last_error()));
        return finish(3);
    }
    client.Write("window " + std::to_string(client.window));

    if (!config.downloadLauncher.empty()) {
        const bool open = lc_download_open(client.window) == 1;
        client.Write(std::string("download-open ") + (open ? "ok" : "failed"));
        if (open) {
            const int pid = lc_start_launcher(config.downloadLauncher.c_str(), client.window);
            client.Write("launcher " + (pid > 0 ? std::to_string(pid) : std::string("failed")));
        }
    }

    const Clock::time_point begin = Clock::now();
    std::optional<Clock::time_point> signalAt;
    if (config.startDelayMs) signalAt = begin + std::chrono::milliseconds(*config.startDelayMs);
    std::optional<Clock::time_point> endAt;
    if (config.stayMs) endAt = begin + std::chrono::milliseconds(*config.stayMs);

    int code = config.exitCode;
    for (;;) {
        if (signalAt && Clock::now() >= *signalAt) {
            client.Write(std::string("signal ") + (lc_signal_started() ? "ok" : "failed"));
            signalAt.reset();
        }
        if (endAt && Clock::now() >= *endAt) break;
        std::optional<Clock::time_point> next = signalAt;
        if (endAt && (!next || *endAt < *next)) next = endAt;
        const uint32_t timeout = next ? static_cast<uint32_t>(MsUntil(*next)) : 0xFFFFFFFFu;
        int quitCode = 0;
        if (lc_wait_message(timeout, &quitCode) < 0) {
            code = quitCode;
            break;
        }
    }
    lc_unregister_window(client.window);
    return finish(code);
}
