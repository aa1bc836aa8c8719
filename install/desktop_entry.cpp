/*
 * Builds and reads Desktop Entry text in two escape layers: Exec arguments are quoted first, then
 * the whole value gets the string escapes; reading reverses this, unescaping before SplitExec
 * splits the arguments. FormatDesktopEntry writes the groups and keys of a DesktopEntry.
 * ExecProgramOf scans the [Desktop Entry] group for the Exec key and returns its first argument,
 * and ShortcutFileName derives a file name from a shortcut name.
 */
#include "install/desktop_entry.h"

namespace {

bool Reserved(char c) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return kReserved.find(c) != std::string_view::npos;
}

// These four are also the only characters SplitExec accepts after a backslash inside quotes.
bool EscapedInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::string JoinList(const std::vector<std::string>& items) {
    std::string out;
    // Every item is followed by ';', the last one included: {"Game", "Network"} gives
    // "Game;Network;".
    for (const std::string& item : items) out += EscapeDesktopValue(item) + ";";
    return out;
}

}  // namespace

std::string EscapeDesktopValue(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only blanks before the first or after the last non-blank become "\s", so " a b " gives
        // "\sa b\s"; in a text of blanks only, first is npos and every blank is escaped.
        if (c == ' ' && (first == std::string_view::npos || i < first || i > last)) {
            out += "\\s";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeDesktopValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:  // not a string escape ("\;" of lists): kept for the next reader
                out += '\\';
                out += next;
                break;
        }
    }
    return out;
}

std::string QuoteExecArgument(std::string_view argument) {
    // An empty argument is quoted so it still counts as an argument: "" becomes a pair of quotes.
    bool quote = argument.empty();
    for (char c : argument) quote = quote || Reserved(c);
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        if (quote && EscapedInQuotes(c)) out += '\\';
        out += c;
        // '%' is doubled whether or not the argument is quoted: "50%" becomes "50%%".
        if (c == '%') out += '%';
    }
    if (quote) out += '"';
    return out;
}

std::string FormatExec(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& argument : argv) {
        if (!line.empty()) line += ' ';
        line += QuoteExecArgument(argument);
    }
    // The string escapes apply to the whole quoted line, so the argument a$b c becomes "a\$b c"
    // after quoting and "a\\$b c" in the file.
    return EscapeDesktopValue(line);
}

std::optional<std::vector<std::string>> SplitExec(std::string_view value) {
    const std::string line = UnescapeDesktopValue(value);
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size()) {
        // Runs of blanks separate arguments; leading and trailing blanks produce nothing.
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (line[i] == '"') {
            bool closed = false;
            // The loop also steps past the closing quote, so i then points at the character after
            // it.
            for (++i; i < line.size() && !closed; ++i) {
                const char c = line[i];
                if (c == '"') {
                    closed = true;
                } else if (c == '\\') {
                    if (i + 1 == line.size() || !EscapedInQuotes(line[i + 1])) return std::nullopt;
                    arg += line[++i];
                } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                    arg += line[++i];
                } else {
                    arg += c;
                }
            }
            // A closing quote must be followed by a blank or the end, so "a"b is rejected.
            if (!closed || (i < line.size() && line[i] != ' ')) return std::nullopt;
        } else {
            for (; i < line.size() && line[i] != ' '; ++i) {
                // "%%" becomes '%'; any other '%' sequence is copied unchanged.
                if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
                arg += line[i];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string FormatDesktopEntry(const DesktopEntry& entry) {
    // A Directory entry gets only Type, Version, Name and Icon.
    const bool application = entry.type == DesktopEntry::Type::Application;
    std::string text = "[Desktop Entry]\n";
    text += application ? "Type=Application\n" : "Type=Directory\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeDesktopValue(entry.name) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + EscapeDesktopValue(entry.icon) + "\n";
    if (application) {
        text += "Exec=" + FormatExec(entry.exec) + "\n";
        if (!entry.path.empty()) text += "Path=" + EscapeDesktopValue(entry.path) + "\n";
        text += "Terminal=false\n";
        if (!entry.categories.empty()) text += "Categories=" + JoinList(entry.categories) + "\n";
        if (!entry.uninstallExec.empty()) {
            // The Actions list ends with ';', and the action's group follows after a blank line.
            text += "Actions=Uninstall;\n\n[Desktop Action Uninstall]\n";
            text += "Name=" + EscapeDesktopValue(entry.uninstallName) + "\n";
            text += "Exec=" + FormatExec(entry.uninstallExec) + "\n";
        }
    }
    return text;
}

std::optional<std::string> ExecProgramOf(std::string_view fileText) {
    bool inEntry = false;
    std::size_t start = 0;
    while (start < fileText.size()) {
        std::size_t end = fileText.find('\n', start);
        if (end == std::string_view::npos) end = fileText.size();
        std::string_view line = fileText.substr(start, end - start);
        start = end + 1;
        // A trailing carriage return is removed so that CRLF files match the same keys.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // Any group header switches the state, so an Exec key in a later group, such as the
            // Uninstall action, is ignored.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.compare(0, 4, "Exec") != 0) continue;
        std::size_t at = 4;
        while (at < line.size() && line[at] == ' ') ++at;
        // A key that only starts with "Exec", such as "ExecX" or "Exec[x]", has no '=' here and is
        // skipped.
        if (at == line.size() || line[at] != '=') continue;
        ++at;
        while (at < line.size() && line[at] == ' ') ++at;
        auto args = SplitExec(line.substr(at));
        // The first Exec line of the group decides: broken quoting or an empty value gives none,
        // even if later lines follow.
        if (!args || args->empty()) return std::nullopt;
        return args->front();
    }
    return std::nullopt;
}

std::string ShortcutFileName(std::string_view name) {
    std::string file(name);
    for (char& c : file) {
        // Only '/' is replaced; every other character is kept as it is.
        if (c == '/') c = '_';
    }
    return file + ".desktop";
}
