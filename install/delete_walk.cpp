/*
 * Deletes the contents of an open folder depth first, always through folder handles. Walk lists
 * the entries, enters each subfolder through a child handle and then tries to remove it, and
 * deletes every other entry with retries unless it is the kept name where keeping applies. The top
 * call keeps the name directly in the walked folder; below it, keepAtEveryDepth decides.
 */
#include "install/delete_walk.h"

#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

bool Stopped(const DeleteWalkRules& rules) { return rules.stopped && rules.stopped(); }

void Walk(const platform::FolderHandle& folder, const DeleteWalkRules& rules, bool keepHere) {
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (Stopped(rules)) return;
        if (entry.kind == platform::PathStatus::Folder) {
            platform::FolderHandle child;
            if (child.OpenChild(folder, entry.name)) {
                Walk(child, rules, rules.keepAtEveryDepth);
                // The child handle is released before the parent removes the subfolder, so the
                // walk no longer holds it open.
                child = {};
                if (Stopped(rules)) return;
                // Fails, and leaves the subfolder, while it still holds a kept file.
                folder.RemoveSubfolder(entry.name);
            }
        } else if (!(keepHere && !rules.keepName.empty() &&
                     platform::EqualsNoCase(entry.name, rules.keepName))) {
            DeleteEntryWithRetries(folder, entry.name, rules);
        }
        // Also called after a subfolder that could not be opened or removed and after a kept file;
        // not called for an entry cut off by the stop test.
        if (rules.entryDone) rules.entryDone();
    }
}

}  // namespace

void DeleteFolderContents(const platform::FolderHandle& folder, const DeleteWalkRules& rules) {
    Walk(folder, rules, true);
}

bool DeleteEntryWithRetries(const platform::FolderHandle& folder, const std::string& name,
                            const DeleteWalkRules& rules) {
    // An attempt count below 1 counts as 1, and the delay falls only between attempts: 3 attempts
    // sleep twice.
    const int attempts = rules.attempts < 1 ? 1 : rules.attempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (folder.DeleteEntry(name)) return true;
        if (attempt < attempts) platform::SleepMs(rules.retryDelayMs);
    }
    return false;
}
