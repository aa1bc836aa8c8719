/*
 * Counts a folder tree recursively, descending only into entries that are listed as folders.
 */
#include "install/folder_helpers.h"

#include <vector>

#include "platform/folder_list.h"

int CountEntries(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    // A subfolder that cannot be listed adds zero here, but its caller has already counted it
    // once.
    if (!platform::ListFolder(folder, entries)) return 0;
    int count = 0;
    for (const platform::FolderEntry& entry : entries) {
        ++count;
        if (entry.kind == platform::PathStatus::Folder) {
            count += CountEntries(folder + "/" + entry.name);
        }
    }
    return count;
}
