/*
 * Turns an EditJournal into bytes and back, and picks the edited files out of a canonical editor
 * request. Encode writes a fixed header line, then each value as a length-prefixed field: the id,
 * the file count, then the name, existed flag and old bytes of each file. Decode reads the same
 * fields in the same order with TakeField and accepts only input that ends exactly after the last
 * file. EditedFiles relies on the canonical spelling, where every option and its value come before
 * "--".
 */
#include "actions/edit_journal.h"

#include <cstdlib>

namespace {

constexpr std::string_view kHeader = "launcher edit journal 1\n";

// Example: the field "ab" becomes "2:ab\n"; because the length comes first, names and contents may
// hold ':' or newlines.
void PutField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out.append(field);
    out += '\n';
}

// A "<length>:<bytes>\n" field at the front of data, removed from it.
bool TakeField(std::string_view& data, std::string& field) {
    const std::size_t colon = data.find(':');
    // At most 12 digits, so the length cannot overflow 64 bits; an empty length (colon first) is
    // refused.
    if (colon == std::string_view::npos || colon == 0 || colon > 12) return false;
    std::uint64_t length = 0;
    for (const char c : data.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    data.remove_prefix(colon + 1);
    // The byte right after the content must be the newline; length >= size also refuses a length
    // that runs past the data.
    if (length >= data.size() || data[length] != '\n') return false;
    field.assign(data.substr(0, length));
    data.remove_prefix(length + 1);
    return true;
}

}  // namespace

std::string EditJournal::Encode() const {
    std::string out(kHeader);
    PutField(out, std::to_string(id));
    PutField(out, std::to_string(files.size()));
    for (const JournalFile& file : files) {
        PutField(out, file.name);
        PutField(out, file.existed ? "1" : "0");
        PutField(out, file.bytes);
    }
    return out;
}

bool EditJournal::Decode(std::string_view data, EditJournal& out) {
    if (data.substr(0, kHeader.size()) != kHeader) return false;
    data.remove_prefix(kHeader.size());
    std::string id, count;
    if (!TakeField(data, id) || !TakeField(data, count) || id.empty() || id.size() > 11 ||
        count.empty() || count.size() > 6) {
        return false;
    }
    out.id = static_cast<std::int32_t>(std::strtol(id.c_str(), nullptr, 10));
    const unsigned long files = std::strtoul(count.c_str(), nullptr, 10);
    out.files.clear();
    for (unsigned long i = 0; i < files; ++i) {
        JournalFile file;
        std::string existed;
        if (!TakeField(data, file.name) || !TakeField(data, existed) ||
            !TakeField(data, file.bytes) || (existed != "0" && existed != "1")) {
            return false;
        }
        file.existed = existed == "1";
        out.files.push_back(std::move(file));
    }
    // Leftover bytes after the last file make the journal invalid.
    return data.empty();
}

std::vector<std::string> EditedFiles(const std::vector<std::string>& canonical) {
    bool haveScript = false;
    std::size_t i = 0;
    for (; i < canonical.size() && canonical[i] != "--"; ++i) {
        const std::string& option = canonical[i];
        if (option == "-e" || option == "-f") haveScript = true;
        // Skipping the value keeps a script such as "--" given to -e from being taken for the end
        // of the options.
        if (option == "-e" || option == "-f" || option == "-l") ++i;  // its value follows
    }
    std::vector<std::string> files;
    std::size_t first = i + 1;
    if (!haveScript) ++first;  // the script operand
    for (std::size_t k = first; k < canonical.size(); ++k) files.push_back(canonical[k]);
    return files;
}
