#include "update/record_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/text.h"

CRecordFile::CRecordFile(std::string path) : path_(std::move(path)) {}

bool CRecordFile::Parse(std::string_view data, std::vector<std::string>& names) {
    names.clear();
    if (data.size() % kRecordSize != 0) return false;
    for (std::size_t offset = 0; offset < data.size(); offset += kRecordSize) {
        std::u16string units;
        for (std::size_t i = 0; i < kMaxNameUnits; ++i) {
            const auto lo = static_cast<unsigned char>(data[offset + 2 * i]);
            const auto hi = static_cast<unsigned char>(data[offset + 2 * i + 1]);
            const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
            if (unit == 0) break;
            units.push_back(unit);
        }
        names.push_back(platform::Utf16ToUtf8(units));
    }
    return true;
}

bool CRecordFile::Encode(std::string_view name, std::string& record) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const std::u16string units = platform::Utf8ToUtf16(name);
    if (units.size() > kMaxNameUnits) return false;
    // Invalid UTF-8 would be stored as U+FFFD and read back as another name.
    if (platform::Utf16ToUtf8(units) != name) return false;
    record.assign(kRecordSize, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        record[2 * i] = static_cast<char>(units[i] & 0xFF);
        record[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return true;
}

bool CRecordFile::Read() {
    names_.clear();
    corrupt_ = false;
    std::string data;
    int error = 0;
    if (!platform::ReadWholeFile(path_, data, &error)) return error == ENOENT;
    if (!Parse(data, names_)) corrupt_ = true;
    return true;
}

bool CRecordFile::Contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool CRecordFile::Add(std::string_view name) {
    if (Contains(name)) return true;
    std::string record;
    if (!Encode(name, record)) return false;
    if (!corrupt_) {
        // The file is read again at the moment of writing: a file that became corrupt since it
        // was read must not get a record glued to a partial one. It is then replaced whole, so a
        // crash leaves the old records or all the new ones, never a cut record.
        std::string data;
        int error = 0;
        if (!platform::ReadWholeFile(path_, data, &error) && error != ENOENT) return false;
        if (data.size() % kRecordSize != 0) {
            corrupt_ = true;
        } else if (!platform::ReplaceFileDurably(path_, data + record)) {
            return false;
        }
    }
    names_.emplace_back(name);
    return true;
}
