// The delete walk over a folder: enters every subfolder through its open parent and never follows
// a symbolic link (links are removed as links), so a walk with more rights than the users who may
// change the tree is never led out of it. The elevated assistant and the portable uninstaller
// share it; they differ in the rules below. Stateless; the calling thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/folder_handle.h"

struct DeleteWalkRules {
    // A file of this name (compared without letter case) is left in place; empty: none.
    std::string keepName;
    // Whether keepName is kept in every subfolder or only directly in the walked folder.
    bool keepAtEveryDepth = false;
    // Attempts per file, retryDelayMs apart; a file that resists them all is skipped.
    int attempts = 1;
    std::uint32_t retryDelayMs = 0;
    // Tested before every entry and after every subfolder: true ends the walk there (the rest
    // stays). Empty: never.
    std::function<bool()> stopped;
    // Called once for every processed entry (file, link or subfolder). Empty: nothing.
    std::function<void()> entryDone;
};

// Deletes the entries of the open folder by the rules (the folder itself stays); emptied
// subfolders are removed. A subfolder that still holds a kept file stays with it.
void DeleteFolderContents(const platform::FolderHandle& folder, const DeleteWalkRules& rules);
// Deletes the file (or link) name of the folder with the rules' attempts; true when it is gone.
bool DeleteEntryWithRetries(const platform::FolderHandle& folder, const std::string& name,
                            const DeleteWalkRules& rules);
