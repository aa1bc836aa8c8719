// The installation's application list "applist.dat": which internal applications carry shortcuts
// and which external applications were chosen and started already (so they are not offered
// again). Records of 648 bytes: Name (64 UTF-16LE code units) and Exec (260), zero-filled, no
// header.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct AppListRecord {
    std::string name;  // empty: an external application that was chosen and started
    std::string exec;  // program path relative to the installation folder ('\' separators)
    bool operator==(const AppListRecord&) const = default;
};

inline constexpr std::size_t kAppListRecordSize = 648;
inline constexpr std::size_t kAppListNameUnits = 64;
inline constexpr std::size_t kAppListExecUnits = 260;
inline constexpr const char* kAppListFileName = "applist.dat";

// A record's bytes; false when a text does not fit its field (more code units than it holds).
bool EncodeAppListRecord(const AppListRecord& record, std::string& out);
// Decodes whole records; false (out empty) when the size is not a multiple of the record size.
bool DecodeAppList(std::string_view data, std::vector<AppListRecord>& out);

// Reads <folder>/applist.dat. A missing file is an empty list (true). A file whose size is not a
// multiple of the record size is damaged: it is deleted (read-only attribute cleared first) and
// the result is false with no records.
bool ReadAppList(const std::string& folder, std::vector<AppListRecord>& out);
// Replaces <folder>/applist.dat by the records, or deletes it when there are none. Records whose
// texts do not fit are left out. False when the file cannot be written.
bool WriteAppList(const std::string& folder, const std::vector<AppListRecord>& records);

// What an application's shortcuts need: added for a new internal application, deleted for one
// the product no longer ships.
enum class AppIconAction { Del = 0, Add = 1 };
struct AppIconEntry {
    std::string name;
    std::string exec;
    AppIconAction action = AppIconAction::Add;
    bool operator==(const AppIconEntry&) const = default;
};

// An internal or external application of the manifest, as far as the list needs it.
struct ListedApp {
    std::string name;
    std::string exec;
};

// The installation's application list in memory: the records last read from its folder, and the
// two operations on it. Owned by the controller (dialog thread) and used only there.
class CAppList {
public:
    // The installation folder the list belongs to (POSIX path); the records are dropped.
    void SetFolder(std::string folder);
    const std::string& Folder() const { return folder_; }

    // Replaces the records with those of the folder's file (a damaged file is deleted and gives
    // none); false for a damaged file.
    bool Read();
    const std::vector<AppListRecord>& Records() const { return records_; }
    // Whether a record (external or internal) holds exactly that Exec.
    bool Holds(std::string_view exec) const;

    // Reads the file again, then: a Del entry for each named record whose Exec no internal
    // application has (file order), an Add entry for each internal application no record holds
    // (manifest order). The records are not changed by the entries.
    std::vector<AppIconEntry> IconEntries(const std::vector<ListedApp>& internalApps);

    // Keeps the leading unnamed records, drops the rest; then, unless internalOnly, appends an
    // unnamed record for every chosen external application (manifest order), and a named one for
    // every internal application, skipping an Exec already recorded; writes the file (deleted
    // when the list is empty). Nothing happens for a folder shorter than 4 characters.
    void Update(bool internalOnly, const std::vector<ListedApp>& externalApps,
                const std::set<std::string>& chosen, const std::vector<ListedApp>& internalApps);

private:
    std::string folder_;
    std::vector<AppListRecord> records_;
};
