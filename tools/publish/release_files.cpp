/*
 * Turns the operator's files folder into a sorted list of ReleaseFile records and matches include
 * patterns against their paths. ScanReleaseFiles starts the recursive ScanFolder, which adds
 * entries that cannot be published to a shared problems list and throws ScanError to end the whole
 * walk on a listing or read failure. Afterwards the list is sorted by path and checked for keys
 * that collide once lower-cased. MatchPattern lower-cases both sides, makes '/' and '\' alike,
 * splits the pattern into tokens and tracks which path prefixes the tokens can match.
 */
#include "tools/publish/release_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "tools/publish/release_description.h"
#include "tools/publish/source_copy.h"
#include "update/file_crc.h"

namespace publish {

namespace {

namespace fs = std::filesystem;

// Thrown from any depth of ScanFolder and caught only in ScanReleaseFiles, so a fatal failure
// unwinds the recursion in one step.
struct ScanError {
    std::string message;
};

// Thousands separated by commas, as operators read byte counts: "2,147,483,647".
std::string GroupedDigits(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Inserting from the right keeps the earlier positions valid: "1234567" gets a comma at 4
    // ("1234,567"), then at 1 ("1,234,567"), and stops at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string TooLarge(const std::string& shown, std::uint64_t size) {
    return shown + " is " + GroupedDigits(size) +
           " bytes; the manifest holds sizes as signed 32-bit numbers, so a file may hold at "
           "most " +
           GroupedDigits(kMaxPublishedSize) + " bytes";
}

// Walks one folder. Entries that cannot be published are added to problems, so that one run
// names all of them; a folder that cannot be listed or a file that cannot be read ends the scan.
void ScanFolder(const fs::path& folder, const std::string& relative,
                std::vector<ReleaseFile>& files, std::vector<std::string>& problems,
                const std::function<bool()>& stop) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The loop stops at the first error; entries are collected first so they can be sorted,
    // because directory order is unspecified and the walk and its problem messages should not
    // depend on it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    if (ec) throw ScanError{"cannot list " + folder.string() + ": " + ec.message()};
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path() < b.path();
              });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Release paths are joined with '\' whatever the platform; at the top level relative is
        // empty and the path is the bare name.
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        const std::string shown = entry.path().string();
        // A '\' inside a name would read as a separator once joined into a release path, so such
        // names are refused.
        if (!IsPrintableUtf8(name) || name.find('\\') != std::string::npos) {
            problems.push_back(
                "file name cannot be published (not UTF-8, control characters or a backslash): " +
                shown);
            continue;
        }
        // symlink_status does not follow the link, so a link to a folder is reported instead of
        // recursed into.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) throw ScanError{"cannot examine " + shown + ": " + ec.message()};
        if (fs::is_symlink(status)) {
            problems.push_back("symbolic links are not published: " + shown);
            continue;
        }
        if (fs::is_directory(status)) {
            ScanFolder(entry.path(), path, files, problems, stop);
            continue;
        }
        if (!fs::is_regular_file(status)) {
            problems.push_back("neither a file nor a folder: " + shown);
            continue;
        }
        ReleaseFile file;
        file.path = path;
        file.key = platform::LowerPath(path);
        file.diskPath = shown;
        // Keeps the permission bits plus set-user-ID, set-group-ID and sticky.
        file.mode = static_cast<std::uint32_t>(status.permissions()) & 07777;
        // Refused before it is read.
        const std::uint64_t listed = entry.file_size(ec);
        // When the size cannot be listed, ec is set and this check is skipped; the size measured
        // while reading then decides below.
        if (!ec && listed > kMaxPublishedSize) {
            problems.push_back(TooLarge(shown, listed));
            continue;
        }
        if (stop && stop()) throw ScanError{"interrupted"};
        int code = 0;
        // FileCrc32 fills both size and crc; on failure code is shown as a generic error message.
        if (!FileCrc32(file.diskPath, file.size, file.crc, &code)) {
            throw ScanError{"cannot read " + shown + ": " + std::generic_category().message(code)};
        }
        // Catches a file whose listed size was unavailable or that grew between listing and
        // reading.
        if (file.size > kMaxPublishedSize) {
            problems.push_back(TooLarge(shown, file.size));
            continue;
        }
        files.push_back(std::move(file));
    }
}

// One message for the problems found: the one line itself, or a count and one line each.
std::string Problems(const std::vector<std::string>& problems, const char* what) {
    // One problem is returned as it is; three give "3 <what>:" followed by three indented lines.
    if (problems.size() == 1) return problems.front();
    std::string message = std::to_string(problems.size()) + " " + what + ":";
    for (const std::string& problem : problems) message += "\n  " + problem;
    return message;
}

// One pattern element.
struct Token {
    // Literal holds c; Star, DoubleStar and One use no character.
    enum Kind { Literal, Star, DoubleStar, One } kind = Literal;
    char c = 0;
};

std::vector<Token> Tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            // Any run of two or more stars becomes a single DoubleStar, so "***" is the same as
            // "**".
            if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
                while (i + 1 < pattern.size() && pattern[i + 1] == '*') ++i;
                tokens.push_back({Token::DoubleStar, 0});
            } else {
                tokens.push_back({Token::Star, 0});
            }
        } else if (pattern[i] == '?') {
            tokens.push_back({Token::One, 0});
        } else {
            tokens.push_back({Token::Literal, pattern[i] == '/' ? '\\' : pattern[i]});
        }
    }
    return tokens;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool ScanReleaseFiles(const std::string& folder, std::vector<ReleaseFile>& files,
                      std::string& error, const std::function<bool()>& stop) {
    // files is emptied here and on every failure, so a false return never leaves a partial list.
    files.clear();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "not a folder: " + folder;
        return false;
    }
    std::vector<std::string> problems;
    try {
        ScanFolder(fs::path(folder), "", files, problems, stop);
    } catch (const ScanError& failure) {
        error = failure.message;
        files.clear();
        return false;
    }
    if (!problems.empty()) {
        error = Problems(problems, "entries of the files folder cannot be published");
        files.clear();
        return false;
    }
    // Sorted again by the joined string: the walk ordered entries component by component, which
    // can differ from string order once '\' joins them.
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
    // Sorting pointers by key puts equal keys side by side; three files sharing one key are
    // reported as two pairs.
    std::vector<const ReleaseFile*> byKey;
    for (const ReleaseFile& file : files) byKey.push_back(&file);
    std::sort(byKey.begin(), byKey.end(),
              [](const ReleaseFile* a, const ReleaseFile* b) { return a->key < b->key; });
    for (std::size_t i = 1; i < byKey.size(); ++i) {
        if (byKey[i]->key == byKey[i - 1]->key) {
            problems.push_back(
                "two files differ only in letter case, which the launcher cannot tell apart: " +
                byKey[i - 1]->path + " and " + byKey[i]->path);
        }
    }
    if (!problems.empty()) {
        error = Problems(problems, "pairs of files differ only in letter case");
        files.clear();
        return false;
    }
    return true;
}

bool MatchPattern(std::string_view pattern, std::string_view path) {
    std::string lowerPattern = platform::LowerPath(pattern);
    const std::string lowerPath = platform::LowerPath(path);
    for (char& c : lowerPattern) {
        if (c == '/') c = '\\';
    }
    // A folder pattern covers everything below it.
    if (!lowerPattern.empty() && lowerPattern.back() == '\\') lowerPattern += "**";
    const std::vector<Token> tokens = Tokenize(lowerPattern);
    const std::size_t n = lowerPath.size();
    // reach[j]: the tokens so far can match the first j bytes of the path.
    std::vector<char> reach(n + 1, 0);
    // Before any token only the empty prefix is matched; an empty pattern therefore matches only
    // an empty path.
    reach[0] = 1;
    for (const Token& token : tokens) {
        std::vector<char> next(n + 1, 0);
        for (std::size_t j = 0; j <= n; ++j) {
            if (!reach[j]) continue;
            switch (token.kind) {
                case Token::Literal:
                    if (j < n && lowerPath[j] == token.c) next[j + 1] = 1;
                    break;
                case Token::One:
                    // '?' takes one whole UTF-8 character: it steps over continuation bytes, so an
                    // accented letter of two bytes counts as one.
                    if (j < n && lowerPath[j] != '\\') {
                        std::size_t k = j + 1;
                        while (k < n && IsContinuation(lowerPath[k])) ++k;
                        next[k] = 1;
                    }
                    break;
                case Token::Star:
                case Token::DoubleStar:
                    // A Star may end anywhere up to and including the position of the next '\',
                    // but does not consume it; DoubleStar runs to the end. For "*.txt" and
                    // "a\b.txt" the Star marks ends 0 and 1 only, so '.' never matches and the
                    // result is false.
                    for (std::size_t k = j; k <= n; ++k) {
                        // An earlier start already marked this end and every later end this start
                        // could reach, so the rest of the scan would add nothing and each token
                        // stays linear in the path length.
                        if (next[k] && k > j) break;  // reached from an earlier start already
                        next[k] = 1;
                        if (k < n && token.kind == Token::Star && lowerPath[k] == '\\') break;
                    }
                    break;
            }
        }
        reach.swap(next);
    }
    // A match needs the tokens to consume the whole path, not a prefix.
    return reach[n] != 0;
}

}  // namespace publish
