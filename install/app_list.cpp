/*
 * Reads, writes and updates the installation's application list, kept as fixed 648-byte records of
 * two zero-padded UTF-16LE fields. PutField and GetField convert between a UTF-8 string and the
 * little-endian code units of one field, and the encode and decode functions apply them to whole
 * records. ReadAppList and WriteAppList move those bytes between memory and <folder>/applist.dat.
 * CAppList holds the folder and the records last read: IconEntries reads the file again itself,
 * but Update starts from the records already held, so unnamed records survive Update only if Read
 * or IconEntries ran after SetFolder.
 */
#include "install/app_list.h"

#include <algorithm>
#include <cstring>

#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

// Writes each code unit low byte first and leaves the rest of the field untouched, so the caller
// passes zeroed storage. A 65-unit Name for a 64-unit field fails; exactly 64 units fill the field
// with no terminating zero.
bool PutField(std::string_view text, std::size_t units, char* field) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    if (wide.size() > units) return false;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        field[2 * i] = static_cast<char>(wide[i] & 0xFF);
        field[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return true;
}

// Stops at the first zero unit, or after units code units for a field filled to the end.
std::string GetField(const char* field, std::size_t units) {
    std::u16string wide;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>(field[2 * i]) |
                                  static_cast<unsigned char>(field[2 * i + 1]) << 8);
        if (unit == 0) break;
        wide += unit;
    }
    return platform::Utf16ToUtf8(wide);
}

std::string ListPath(const std::string& folder) { return folder + "/" + kAppListFileName; }

}  // namespace

// The zero-filled buffer gives the padding PutField does not write; Exec starts at byte 128 (2 ×
// 64), and 128 + 2 × 260 = 648. On failure out is left unchanged.
bool EncodeAppListRecord(const AppListRecord& record, std::string& out) {
    std::string bytes(kAppListRecordSize, '\0');
    if (!PutField(record.name, kAppListNameUnits, bytes.data()) ||
        !PutField(record.exec, kAppListExecUnits, bytes.data() + 2 * kAppListNameUnits)) {
        return false;
    }
    out = std::move(bytes);
    return true;
}

bool DecodeAppList(std::string_view data, std::vector<AppListRecord>& out) {
    out.clear();
    // For example 1296 bytes decode to two records, while 1300 bytes give none and false.
    if (data.size() % kAppListRecordSize != 0) return false;
    for (std::size_t at = 0; at < data.size(); at += kAppListRecordSize) {
        const char* record = data.data() + at;
        out.push_back({GetField(record, kAppListNameUnits),
                       GetField(record + 2 * kAppListNameUnits, kAppListExecUnits)});
    }
    return true;
}

bool ReadAppList(const std::string& folder, std::vector<AppListRecord>& out) {
    out.clear();
    std::string data;
    // Any read failure, not only a missing file, counts as an empty list and gives true.
    if (!platform::ReadWholeFile(ListPath(folder), data)) return true;
    if (DecodeAppList(data, out)) return true;
    platform::SetReadOnly(ListPath(folder), false);
    platform::DeleteFile(ListPath(folder));
    return false;
}

bool WriteAppList(const std::string& folder, const std::vector<AppListRecord>& records) {
    const std::string path = ListPath(folder);
    std::string data;
    for (const AppListRecord& record : records) {
        std::string bytes;
        if (EncodeAppListRecord(record, bytes)) data += bytes;
    }
    if (platform::PathExists(path)) platform::SetReadOnly(path, false);
    // When no record could be encoded, the file is deleted; the result is also true when the file
    // was already absent.
    if (data.empty()) return !platform::PathExists(path) || platform::DeleteFile(path);
    return platform::ReplaceFileDurably(path, data);
}

void CAppList::SetFolder(std::string folder) {
    folder_ = std::move(folder);
    records_.clear();
}

bool CAppList::Read() { return ReadAppList(folder_, records_); }

bool CAppList::Holds(std::string_view exec) const {
    return std::any_of(records_.begin(), records_.end(),
                       [exec](const AppListRecord& record) { return record.exec == exec; });
}

std::vector<AppIconEntry> CAppList::IconEntries(const std::vector<ListedApp>& internalApps) {
    std::vector<AppIconEntry> entries;
    // The result of Read is ignored: a damaged file has already been deleted and gives no records,
    // so every internal application gets an Add entry.
    Read();
    for (const AppListRecord& record : records_) {
        // Unnamed records stand for external applications and never produce a Del entry.
        if (record.name.empty()) continue;
        const bool shipped =
            std::any_of(internalApps.begin(), internalApps.end(),
                        [&record](const ListedApp& app) { return app.exec == record.exec; });
        if (!shipped) entries.push_back({record.name, record.exec, AppIconAction::Del});
    }
    for (const ListedApp& app : internalApps) {
        if (!Holds(app.exec)) entries.push_back({app.name, app.exec, AppIconAction::Add});
    }
    return entries;
}

void CAppList::Update(bool internalOnly, const std::vector<ListedApp>& externalApps,
                      const std::set<std::string>& chosen,
                      const std::vector<ListedApp>& internalApps) {
    if (platform::Utf16Length(folder_) < 4) return;
    // Only the leading run of unnamed records is kept: for the names "", "", "A", "" the first two
    // stay, and the unnamed record after "A" goes with it.
    const auto firstNamed = std::find_if(records_.begin(), records_.end(),
                                         [](const AppListRecord& r) { return !r.name.empty(); });
    records_.erase(firstNamed, records_.end());
    const auto append = [this](std::string name, const std::string& exec) {
        // A text that does not fit a record would read back as another one: left out.
        AppListRecord record{platform::TruncateUtf16(name, kAppListNameUnits), exec};
        std::string bytes;
        if (!Holds(exec) && EncodeAppListRecord(record, bytes)) records_.push_back(record);
    };
    if (!internalOnly) {
        for (const ListedApp& app : externalApps) {
            if (chosen.count(app.exec)) append("", app.exec);
        }
    }
    for (const ListedApp& app : internalApps) append(app.name, app.exec);
    // The write result is not checked; records_ keeps the new list even if the file could not be
    // replaced.
    WriteAppList(folder_, records_);
}
