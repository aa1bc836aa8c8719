// lso_compile SOURCE.txt OUTPUT.lso
//
// Compiles a readable string-table source into the launcher's .lso string table. The source holds
// one string per line as NUMBER<TAB>TEXT; the numbers run from 0 without gaps. TEXT is taken up to
// the line end (a CR before the LF is dropped) with the escapes \n (line feed), \t (tab), \\ and
// \" and must be valid UTF-8. Empty lines and lines starting with '#' are comments.
//
// The .lso written: u32 count, u32 0, then per string u32 byte length and the UTF-8 bytes, all
// little-endian. Errors name the source line and exit with status 1; no output is written then.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_table.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

struct SourceError {
    std::size_t line = 0;  // 0: the source as a whole
    std::string message;
};

bool Unescape(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            error = "backslash at the end of the line (write \\\\ for a backslash)";
            return false;
        }
        switch (text[i]) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            default:
                error = std::string("unknown escape \\") + text[i] + " (known: \\n \\t \\\\ \\\")";
                return false;
        }
    }
    return true;
}

// Decimal digits only, at most 9 of them (string numbers stay far below that).
bool ParseNumber(std::string_view text, std::size_t& number) {
    if (text.empty() || text.size() > 9) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

bool IsValidUtf8(const std::string& text) {
    // Malformed sequences decode to U+FFFD and so do not come back unchanged.
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) == text;
}

bool Compile(std::string_view source, std::vector<std::string>& strings, SourceError& error) {
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            error = {lineNumber, "expected NUMBER<TAB>TEXT"};
            return false;
        }
        std::size_t number = 0;
        if (!ParseNumber(line.substr(0, tab), number)) {
            error = {lineNumber,
                     "\"" + std::string(line.substr(0, tab)) + "\" is not a string number"};
            return false;
        }
        if (number != strings.size()) {
            error = {lineNumber, "string " + std::to_string(number) + " where string " +
                                     std::to_string(strings.size()) +
                                     " was expected (numbers run from 0 without gaps)"};
            return false;
        }
        std::string text;
        std::string message;
        if (!Unescape(line.substr(tab + 1), text, message)) {
            error = {lineNumber, message};
            return false;
        }
        if (!IsValidUtf8(text)) {
            error = {lineNumber, "text is not valid UTF-8"};
            return false;
        }
        strings.push_back(std::move(text));
    }
    if (strings.empty()) {
        error = {0, "no strings (the launcher refuses an empty table)"};
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lso_compile SOURCE.txt OUTPUT.lso\n");
        return 1;
    }
    const std::string sourcePath = argv[1];
    const std::string outputPath = argv[2];
    std::string source;
    int errorCode = 0;
    if (!platform::ReadWholeFile(sourcePath, source, &errorCode)) {
        std::fprintf(stderr, "lso_compile: cannot read %s: %s\n", sourcePath.c_str(),
                     std::strerror(errorCode));
        return 1;
    }
    std::vector<std::string> strings;
    SourceError error;
    if (!Compile(source, strings, error)) {
        if (error.line == 0) {
            std::fprintf(stderr, "lso_compile: %s: %s\n", sourcePath.c_str(),
                         error.message.c_str());
        } else {
            std::fprintf(stderr, "lso_compile: %s:%zu: %s\n", sourcePath.c_str(), error.line,
                         error.message.c_str());
        }
        return 1;
    }
    if (!platform::WriteWholeFile(outputPath, WriteLso(strings), &errorCode)) {
        std::fprintf(stderr, "lso_compile: cannot write %s: %s\n", outputPath.c_str(),
                     std::strerror(errorCode));
        // A partly written table must not pass for a good one in the next build.
        platform::DeleteFile(outputPath);
        return 1;
    }
    return 0;
}
