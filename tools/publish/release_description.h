// The release description: the operator's small line-based text that says how the files of a
// release are split into packages and what else the manifest carries. The syntax is documented
// in docs/publisher.md; ParseReleaseDescription is its only reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace publish {

enum class ArchiveFormat { Zip, Rar };

// One INFO element of an ext or int pack.
struct PackInfoText {
    std::string lang;
    std::string name;
    std::string exec;  // relative path with '\' separators
    std::string help;  // kept as written; the launcher turns the two characters "\n" into a break
    std::string cmdl;
    bool hasSel = false;
    int sel = 1;
    int line = 0;
};

// One "pack" line and the lines that belong to it.
struct PackDescription {
    std::string type;                           // "full", "ext", "int" or "add"
    std::string file;                           // plain file name ending in ".pkg"
    ArchiveFormat format = ArchiveFormat::Zip;  // "format rar" chooses RAR
    std::vector<std::string> includes;          // patterns, in the order written
    std::vector<int> includeLines;              // line of each pattern
    std::vector<PackInfoText> infos;
    int line = 0;
};

struct DeleteDescription {
    std::string path;  // relative, '\' separators
    bool isFile = true;
    int line = 0;
};

// Everything a description says. Defaults are what an empty description means.
struct ReleaseDescription {
    std::string modification;  // empty: the publisher stamps the current UTC time
    bool hasBaseUrl = false;
    std::string baseUrl;
    int baseUrlLine = 0;
    ArchiveFormat manifestArchive = ArchiveFormat::Rar;
    std::vector<PackDescription> packs;
    std::string incrementFile = "increment.pkg";
    ArchiveFormat incrementFormat = ArchiveFormat::Zip;
    int incrementLine = 0;  // 0: the default name, no line names it
    std::vector<std::string> ignores;  // '\' separators
    std::vector<int> ignoreLines;
    std::vector<DeleteDescription> deletes;
    std::string actionsFile;  // relative to the description's folder; empty: none
    int actionsLine = 0;
};

// Parses a description. On a malformed line returns false with
// "description line N: <reason>" in error; out is then unspecified. An ext pack without any info
// line is refused with its pack line: the launcher offers an optional application only through
// its description, so its files would never be installed.
bool ParseReleaseDescription(std::string_view text, ReleaseDescription& out, std::string& error);

// Checks a relative path of the release ('\' or '/' separators): not empty, not absolute, no
// drive letter, no "." or ".." component, no empty component except a trailing one when
// allowTrailingSeparator, valid UTF-8 without control characters. Returns the reason, or empty.
std::string CheckRelativePath(std::string_view path, bool allowTrailingSeparator);

// Checks a package file name: ASCII letters, digits, '.', '_', '-' and '+', not starting with
// '.', at most 63 characters (it must fit a record of the installation's package list). Returns
// the reason, or empty.
std::string CheckPackName(std::string_view name);

// True when the name ends in ".pkg" (letter case ignored) after at least one other character.
// The launcher unpacks only downloads named so; pack and increment names are refused otherwise.
bool HasPackageExtension(std::string_view name);

// True for a language code as the launcher's language list writes it: two or three lower-case
// letters, optionally followed by '-' or '_' and a region of two to eight letters or digits
// ("en", "de", "pt-br"). The launcher looks a pack's INFO up by exact comparison with its code.
bool IsLanguageCode(std::string_view text);

// True when the bytes are well-formed UTF-8 without control characters (tab and line ends
// included).
bool IsPrintableUtf8(std::string_view text);

}  // namespace publish
