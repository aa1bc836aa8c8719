/*
 * Walks an installation folder tree through open folder handles, entering each child by opening it
 * relative to its parent's handle. Count totals the entries for the progress bar, RightsWalk gives
 * every folder and file the rights, and deletion hands the tree to the install layer's delete walk
 * with the assistant's rules. Each walk reads the cancel flag between entries.
 */
#include "relaymate/folder_work.h"

#include "install/delete_walk.h"
#include "platform/folder_handle.h"
#include "platform/text.h"

namespace {

constexpr int kDeleteAttempts = 6;
constexpr std::uint32_t kDeleteRetryMs = 100;

// Counts every entry of every kind, folders included, plus the entries below each folder it can
// open. A folder that cannot be opened counts as one entry. On cancel, the partial count so far is
// returned.
std::int64_t Count(const platform::FolderHandle& folder, const ServeContext& ctx) {
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    std::int64_t count = 0;
    for (const platform::FolderEntry& entry : entries) {
        if (ctx.Cancelled()) break;
        ++count;
        if (entry.kind != platform::PathStatus::Folder) continue;
        platform::FolderHandle child;
        if (child.OpenChild(folder, entry.name)) count += Count(child, ctx);
    }
    return count;
}

// Each subfolder gets the rights before it is entered. A subfolder that cannot be opened or given
// the rights is skipped with its whole subtree. Files get the rights through the parent handle and
// their name. Entries of any other kind are neither changed nor reported.
void RightsWalk(const platform::FolderHandle& folder, const platform::InstallationRights& rights,
                ServeContext& ctx, bool perFile) {
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (ctx.Cancelled()) return;
        std::string error;
        if (entry.kind == platform::PathStatus::Folder) {
            platform::FolderHandle child;
            if (child.OpenChild(folder, entry.name) &&
                platform::ApplyRightsToFolder(rights, child, error)) {
                RightsWalk(child, rights, ctx, perFile);
            }
        } else if (entry.kind == platform::PathStatus::File) {
            platform::ApplyRightsToFile(rights, folder, entry.name, error);
            if (perFile) ctx.reporter.FileDone();
        }
    }
}

// The assistant's delete rules: the launcher file directly in the folder stays for last, files
// that resist are tried again, the cancel word stops the walk.
DeleteWalkRules AssistantDeleteRules(ServeContext& ctx) {
    DeleteWalkRules rules;
    rules.keepName = ctx.data.chLauncherName;
    // Below the top folder a file named like the launcher is an ordinary file.
    rules.keepAtEveryDepth = false;
    rules.attempts = kDeleteAttempts;
    rules.retryDelayMs = kDeleteRetryMs;
    // Both callbacks hold ctx by reference, so the rules must not outlive the context.
    rules.stopped = [&ctx] { return ctx.Cancelled(); };
    rules.entryDone = [&ctx] { ctx.reporter.FileDone(); };
    return rules;
}

}  // namespace

std::int64_t CountEntries(const std::string& folder, const ServeContext& ctx) {
    platform::FolderHandle handle;
    return handle.Open(folder) ? Count(handle, ctx) : 0;
}

bool ApplyRightsTree(const std::string& folder, const platform::InstallationRights& rights,
                     ServeContext& ctx, bool perFile, std::string& error) {
    platform::FolderHandle handle;
    int code = 0;
    if (!handle.Open(folder, &code)) {
        error = "cannot open " + folder + " (error " + std::to_string(code) + ")";
        return false;
    }
    // Another account asking for the rights joins the players who had them.
    platform::InstallationRights merged = rights;
    // The earlier grant is merged into a copy, so the caller's rights stay as they were.
    platform::KeepEarlierGrant(handle, merged);
    if (!platform::ApplyRightsToFolder(merged, handle, error)) return false;
    RightsWalk(handle, merged, ctx, perFile);
    return true;
}

bool DeleteInstallationFolder(const std::string& folder, ServeContext& ctx) {
    // Splits at the last '/': "/opt/game" gives parent "/opt" and name "game", and "/game" gives
    // parent "/". A path with no '/' or ending in '/' is refused.
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= folder.size()) return false;
    const std::string parentPath = slash == 0 ? "/" : folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    platform::FolderHandle parent;
    platform::FolderHandle handle;
    if (!parent.Open(parentPath) || !handle.OpenChild(parent, name)) return false;
    const DeleteWalkRules rules = AssistantDeleteRules(ctx);
    DeleteFolderContents(handle, rules);
    if (ctx.Cancelled()) return false;
    // The walk left the launcher file and any files that still resisted; those non-folder entries
    // are deleted here, last, while remaining folders are not entered again.
    std::vector<platform::FolderEntry> rest;
    handle.List(rest);
    for (const platform::FolderEntry& entry : rest) {
        if (entry.kind != platform::PathStatus::Folder)
            DeleteEntryWithRetries(handle, entry.name, rules);
    }
    // Drops the handle on the folder before the parent is asked to remove it.
    handle = {};
    return parent.RemoveSubfolder(name);
}
