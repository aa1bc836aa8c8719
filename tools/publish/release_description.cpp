/*
 * Parses the release description, a line-based text file, into a ReleaseDescription, and provides
 * the name, path and text checks it relies on. ParseReleaseDescription drops a byte-order mark and
 * cuts the text into lines. SplitLine turns each line into values, and ParseLine dispatches on the
 * first value as a keyword. Errors travel as LineError exceptions up to ParseReleaseDescription,
 * which prefixes the line number. The current pack pointer is shared across lines: a pack line
 * sets it, include and info lines attach to it, and any other keyword clears it. After the last
 * line, every ext pack must have an info.
 */
#include "tools/publish/release_description.h"

#include <charconv>
#include <climits>
#include <cstdint>

#include "platform/text.h"

namespace publish {

namespace {

// Thrown from anywhere below ParseLine and caught only in ParseReleaseDescription, which adds the
// line number. It therefore carries only the reason.
struct LineError {
    std::string reason;
};

// Splits one line into values: blanks separate them, '#' at the start of a value begins a
// comment, a value in double quotes may hold blanks and '#' ("\"" and "\\" are its only escapes;
// any other backslash stays as it is, so Windows paths need no doubling).
std::vector<std::string> SplitLine(std::string_view line) {
    // For example, `include "My Files\*.txt" # all` yields two values: include and My Files\*.txt.
    std::vector<std::string> values;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // '#' starts a comment only at the beginning of a value; an unquoted a#b stays one value.
        if (at >= line.size() || line[at] == '#') break;
        std::string value;
        if (line[at] == '"') {
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
                    value += line[at++];
                } else {
                    value += c;
                }
            }
            if (!closed) throw LineError{"unterminated quoted value"};
            // A closing quote must be followed by a blank or the line end. "a"b is rejected rather
            // than being split into two values.
            if (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                throw LineError{"a quoted value must be followed by a blank"};
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
                if (line[at] == '"')
                    throw LineError{"a quote inside a value; quote the whole value"};
                value += line[at++];
            }
        }
        // An empty quoted value "" passes this check, so keywords that need text test for
        // emptiness themselves.
        if (!IsPrintableUtf8(value)) {
            throw LineError{"a value holds control characters or is not UTF-8"};
        }
        values.push_back(std::move(value));
    }
    return values;
}

// Paths go into the manifest with '\' separators, the only form the launcher compares.
std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

ArchiveFormat ParseFormat(const std::string& text) {
    if (text == "zip") return ArchiveFormat::Zip;
    if (text == "rar") return ArchiveFormat::Rar;
    throw LineError{"archive format must be rar or zip, not \"" + text + "\""};
}

// ZIP unless "format rar|zip" after the name says otherwise.
ArchiveFormat ParsePackFormat(const std::vector<std::string>& values, std::size_t at) {
    // at is the index just after the name; exactly zero or two values may follow it. For pack full
    // base.pkg format rar, at is 3 and there are 5 values, giving Rar.
    if (values.size() == at) return ArchiveFormat::Zip;
    if (values.size() != at + 2 || values[at] != "format") {
        throw LineError{"expected nothing or \"format rar|zip\" after the file name"};
    }
    return ParseFormat(values[at + 1]);
}

// A package name must pass CheckPackName and end in ".pkg": the launcher downloads a file of
// any other name and then drops it without installing it.
void RequirePackName(const std::string& name, const char* what) {
    // The character rules come first; the extension test is case-insensitive.
    const std::string reason = CheckPackName(name);
    if (!reason.empty()) throw LineError{std::string(what) + " \"" + name + "\": " + reason};
    if (!HasPackageExtension(name)) {
        throw LineError{std::string(what) + " \"" + name +
                        "\" must end in .pkg (the launcher installs only packages named *.pkg)"};
    }
}

void ExpectCount(const std::vector<std::string>& values, std::size_t count, const char* usage) {
    if (values.size() != count) throw LineError{std::string("expected: ") + usage};
}

void RequirePath(const std::string& path, bool allowTrailingSeparator, const char* what) {
    const std::string reason = CheckRelativePath(path, allowTrailingSeparator);
    if (!reason.empty()) throw LineError{std::string(what) + " \"" + path + "\": " + reason};
}

// values[0] is "info", values[1] the language, and the rest are key/value pairs. For example, info
// en name "Map editor" exec tools\editor.exe has 6 values, and (6 - 2) % 2 is 0.
PackInfoText ParseInfo(const std::vector<std::string>& values, const PackDescription& pack,
                       int line) {
    if (values.size() < 2) {
        throw LineError{"expected: info LANG name TEXT exec PATH [help TEXT] [cmdl TEXT] [sel N]"};
    }
    if (!IsLanguageCode(values[1])) {
        throw LineError{"info language \"" + values[1] +
                        "\" is not a language code (two or three lower-case letters such as en "
                        "or de, optionally with a region: pt-br); the launcher compares it "
                        "exactly with the code of its language"};
    }
    // An odd number of remaining values means the last key has no value.
    if ((values.size() - 2) % 2 != 0) throw LineError{"every info key needs a value"};
    PackInfoText info;
    info.lang = values[1];
    info.line = line;
    bool haveName = false;
    bool haveExec = false;
    bool haveHelp = false;
    bool haveCmdl = false;
    for (std::size_t at = 2; at < values.size(); at += 2) {
        const std::string& key = values[at];
        const std::string& value = values[at + 1];
        // Each branch points seen at its own flag, so the duplicate check and the marking after
        // the chain serve every key. sel checks its own duplicate before parsing, which is why the
        // shared check leaves it out.
        bool* seen = nullptr;
        if (key == "name") {
            seen = &haveName;
            info.name = value;
        } else if (key == "exec") {
            seen = &haveExec;
            RequirePath(value, false, "exec");
            info.exec = Backslashed(value);
        } else if (key == "help" || key == "cmdl" || key == "sel") {
            // int packs may have info lines, but not these three keys.
            if (pack.type != "ext") throw LineError{key + " is only for ext packs"};
            if (key == "help") {
                seen = &haveHelp;
                info.help = value;
            } else if (key == "cmdl") {
                seen = &haveCmdl;
                info.cmdl = value;
            } else {
                seen = &info.hasSel;
                if (info.hasSel) throw LineError{"sel given twice"};
                int sel = 0;
                // from_chars accepts a leading minus but not a plus. "-1" is accepted; "+1", "1x"
                // and values out of int range are rejected.
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), sel);
                if (ec != std::errc() || end != value.data() + value.size()) {
                    throw LineError{"sel must be a whole number, not \"" + value + "\""};
                }
                info.sel = sel;
            }
        } else {
            throw LineError{"unknown info key \"" + key + "\""};
        }
        if (*seen && seen != &info.hasSel) throw LineError{key + " given twice"};
        *seen = true;
    }
    // A name given as "" is refused. An empty exec is already refused by RequirePath.
    if (!haveName || info.name.empty()) throw LineError{"info needs a non-empty name"};
    if (!haveExec) throw LineError{"info needs exec"};
    // Only infos already added to this pack are compared, so a repeated language fails on its
    // second line.
    for (const PackInfoText& other : pack.infos) {
        if (other.lang == info.lang) throw LineError{"info for \"" + info.lang + "\" given twice"};
    }
    return info;
}

// pack and the three flags are references to the caller's variables, so the current pack and the
// seen-once keywords persist from one line to the next.
void ParseLine(const std::vector<std::string>& values, int line, ReleaseDescription& out,
               PackDescription*& pack, bool& haveModification, bool& haveManifestArchive,
               bool& haveIncrement) {
    const std::string& keyword = values[0];
    if (keyword == "include") {
        if (!pack) throw LineError{"include must follow a pack line"};
        ExpectCount(values, 2, "include PATTERN");
        RequirePath(values[1], true, "pattern");
        pack->includes.push_back(values[1]);
        pack->includeLines.push_back(line);
        return;
    }
    if (keyword == "info") {
        if (!pack) throw LineError{"info must follow a pack line"};
        if (pack->type != "ext" && pack->type != "int") {
            throw LineError{"info is only for ext and int packs"};
        }
        pack->infos.push_back(ParseInfo(values, *pack, line));
        return;
    }
    // Any other keyword ends the current pack. An include or info after, for example, an ignore
    // line therefore fails.
    pack = nullptr;
    if (keyword == "modification") {
        ExpectCount(values, 2, "modification TEXT");
        if (haveModification) throw LineError{"modification given twice"};
        if (values[1].empty()) throw LineError{"modification must not be empty"};
        haveModification = true;
        out.modification = values[1];
    } else if (keyword == "baseurl") {
        ExpectCount(values, 2, "baseurl TEXT");
        if (out.hasBaseUrl) throw LineError{"baseurl given twice"};
        out.hasBaseUrl = true;
        out.baseUrl = values[1];
        out.baseUrlLine = line;
    } else if (keyword == "manifest-archive") {
        ExpectCount(values, 2, "manifest-archive rar|zip");
        if (haveManifestArchive) throw LineError{"manifest-archive given twice"};
        haveManifestArchive = true;
        out.manifestArchive = ParseFormat(values[1]);
    } else if (keyword == "pack") {
        if (values.size() < 3)
            throw LineError{"expected: pack full|ext|int|add NAME [format rar|zip]"};
        PackDescription next;
        next.type = values[1];
        if (next.type != "full" && next.type != "ext" && next.type != "int" && next.type != "add") {
            throw LineError{"pack type must be full, ext, int or add, not \"" + next.type + "\""};
        }
        next.file = values[2];
        RequirePackName(next.file, "pack name");
        next.format = ParsePackFormat(values, 3);
        next.line = line;
        out.packs.push_back(std::move(next));
        // The pointer refers into out.packs, but it was cleared before push_back and is reset to
        // the new back here. So it never points into a vector that has grown since.
        pack = &out.packs.back();
    } else if (keyword == "increment") {
        if (values.size() < 2) throw LineError{"expected: increment NAME [format rar|zip]"};
        if (haveIncrement) throw LineError{"increment given twice"};
        haveIncrement = true;
        RequirePackName(values[1], "increment name");
        out.incrementFile = values[1];
        out.incrementFormat = ParsePackFormat(values, 2);
        out.incrementLine = line;
    } else if (keyword == "ignore") {
        ExpectCount(values, 2, "ignore PATH or ignore *\\NAME");
        const std::string entry = Backslashed(values[1]);
        if (entry.rfind("*\\", 0) == 0) {
            const std::string name = entry.substr(2);
            if (name.empty() || name.find('\\') != std::string::npos) {
                throw LineError{"ignore \"" + entry + "\": a name after *\\ must be one file name"};
            }
            if (!IsPrintableUtf8(name)) throw LineError{"ignore holds control characters"};
        } else {
            RequirePath(entry, true, "ignore");
        }
        out.ignores.push_back(entry);
        out.ignoreLines.push_back(line);
    } else if (keyword == "delete") {
        ExpectCount(values, 3, "delete file PATH or delete dir PATH");
        DeleteDescription entry;
        if (values[1] == "file") {
            entry.isFile = true;
        } else if (values[1] == "dir") {
            entry.isFile = false;
        } else {
            throw LineError{"expected: delete file PATH or delete dir PATH"};
        }
        // A dir path may end in a separator; a file path must not.
        RequirePath(values[2], !entry.isFile, "delete");
        entry.path = Backslashed(values[2]);
        entry.line = line;
        out.deletes.push_back(std::move(entry));
    } else if (keyword == "actions") {
        ExpectCount(values, 2, "actions FILE");
        // An empty actionsFile serves as "not given yet"; this works because an empty name is
        // refused just below.
        if (!out.actionsFile.empty()) throw LineError{"actions given twice"};
        if (values[1].empty()) throw LineError{"actions needs a file name"};
        out.actionsFile = values[1];
        out.actionsLine = line;
    } else {
        throw LineError{"unknown keyword \"" + keyword + "\""};
    }
}

// Decodes one UTF-8 sequence at text[at]; false for a malformed or overlong one.
bool NextCodePoint(std::string_view text, std::size_t& at, std::uint32_t& code) {
    // at must be below text.size() on entry. Example: C3 A9 gives length 2, code (0x03 << 6) |
    // 0x29 = 0xE9, which is at least 0x80, so it is accepted. C0 80 gives 0, below 0x80, and is
    // rejected as overlong.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Surrogate code points and values above U+10FFFF are rejected.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
    return true;
}

}  // namespace

// Accepts two or three lower-case letters, optionally followed by '-' or '_' and a region of 2 to
// 8 ASCII letters or digits. "pt-br" passes; "EN" fails because no lower-case letters are found;
// "en-" fails because the region is empty.
bool IsLanguageCode(std::string_view text) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::size_t at = 0;
    while (at < text.size() && lower(text[at])) ++at;
    if (at < 2 || at > 3) return false;
    if (at == text.size()) return true;
    if (text[at] != '-' && text[at] != '_') return false;
    const std::string_view region = text.substr(at + 1);
    if (region.size() < 2 || region.size() > 8) return false;
    for (char c : region) {
        if (!alnum(c)) return false;
    }
    return true;
}

// Refuses C0 controls, DEL and C1 controls, as well as malformed UTF-8. Empty text passes.
bool IsPrintableUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint32_t code = 0;
        if (!NextCodePoint(text, at, code)) return false;
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) return false;
    }
    return true;
}

// Returns an empty string when the path is acceptable, otherwise the reason. Both '\' and '/'
// separate components. The loop runs while start equals the size so that a trailing separator
// yields a final empty part. For "data\", that part is empty at the end and is accepted only with
// allowTrailingSeparator. For "a\\b", the empty middle part is refused.
std::string CheckRelativePath(std::string_view path, bool allowTrailingSeparator) {
    if (path.empty()) return "empty path";
    if (!IsPrintableUtf8(path)) return "holds control characters or is not UTF-8";
    if (path[0] == '\\' || path[0] == '/') return "absolute paths are not allowed";
    if (path.size() >= 2 && path[1] == ':') return "drive letters are not allowed";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty()) {
            const bool trailing = end == path.size() && start == path.size();
            if (!trailing) return "empty path component";
            if (!allowTrailingSeparator) return "must name a file, not a folder";
        } else if (part == "..") {
            return "\"..\" is not allowed";
        } else if (part == ".") {
            return "\".\" components are not allowed";
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    return "";
}

// Returns an empty string when the name is acceptable: 1 to 63 ASCII letters, digits, '.', '_',
// '-' or '+', not starting with '.'.
std::string CheckPackName(std::string_view name) {
    if (name.empty()) return "empty name";
    if (name.size() > 63) return "longer than 63 characters";
    if (name[0] == '.') return "must not start with '.'";
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+';
        if (!ok) return "only letters, digits, '.', '_', '-' and '+' are allowed in a package name";
    }
    return "";
}

bool HasPackageExtension(std::string_view name) {
    constexpr std::string_view kExtension = ".pkg";
    // Something must come before the extension, so ".pkg" alone fails; because of the
    // case-insensitive test, "BASE.PKG" passes.
    return name.size() > kExtension.size() && platform::EndsWithNoCase(name, kExtension);
}

bool ParseReleaseDescription(std::string_view text, ReleaseDescription& out, std::string& error) {
    // Starts from a default description so that nothing from an earlier use of out carries over.
    out = ReleaseDescription{};
    PackDescription* pack = nullptr;
    bool haveModification = false;
    bool haveManifestArchive = false;
    bool haveIncrement = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++line;
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(start, end - start);
        // CRLF line ends are accepted as well as LF.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        start = end + 1;
        try {
            const std::vector<std::string> values = SplitLine(content);
            if (values.empty()) continue;
            ParseLine(values, line, out, pack, haveModification, haveManifestArchive,
                      haveIncrement);
        } catch (const LineError& failure) {
            error = "description line " + std::to_string(line) + ": " + failure.reason;
            return false;
        }
    }
    // Runs after all lines have been read, because info lines come after their pack line. The
    // error cites the pack line.
    for (const PackDescription& pack : out.packs) {
        if (pack.type == "ext" && pack.infos.empty()) {
            error = "description line " + std::to_string(pack.line) + ": ext pack " + pack.file +
                    " has no info line; the launcher offers an optional application only by its "
                    "info in the player's language, so its files would never be installed";
            return false;
        }
    }
    return true;
}

}  // namespace publish
