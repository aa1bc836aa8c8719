#include "relaymate/folder_work.h"

#include "platform/clock.h"
#include "platform/folder_handle.h"
#include "platform/text.h"

namespace {

constexpr int kDeleteAttempts = 6;
constexpr std::uint32_t kDeleteRetryMs = 100;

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

bool DeleteWithRetries(const platform::FolderHandle& folder, const std::string& name) {
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
        if (folder.DeleteEntry(name)) return true;
        if (attempt < kDeleteAttempts) platform::SleepMs(kDeleteRetryMs);
    }
    return false;
}

void DeleteWalk(const platform::FolderHandle& folder, ServeContext& ctx, bool keepLauncher) {
    std::vector<platform::FolderEntry> entries;
    folder.List(entries);
    for (const platform::FolderEntry& entry : entries) {
        if (ctx.Cancelled()) return;
        if (entry.kind == platform::PathStatus::Folder) {
            platform::FolderHandle child;
            if (child.OpenChild(folder, entry.name)) {
                // Below the top folder a file named like the launcher is an ordinary file.
                DeleteWalk(child, ctx, false);
                child = {};
                if (ctx.Cancelled()) return;
                folder.RemoveSubfolder(entry.name);
            }
        } else if (!(keepLauncher && platform::EqualsNoCase(entry.name, ctx.data.chLauncherName))) {
            DeleteWithRetries(folder, entry.name);
        }
        ctx.reporter.FileDone();
    }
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
    if (!platform::ApplyRightsToFolder(rights, handle, error)) return false;
    RightsWalk(handle, rights, ctx, perFile);
    return true;
}

bool DeleteInstallationFolder(const std::string& folder, ServeContext& ctx) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= folder.size()) return false;
    const std::string parentPath = slash == 0 ? "/" : folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    platform::FolderHandle parent;
    platform::FolderHandle handle;
    if (!parent.Open(parentPath) || !handle.OpenChild(parent, name)) return false;
    DeleteWalk(handle, ctx, true);
    if (ctx.Cancelled()) return false;
    std::vector<platform::FolderEntry> rest;
    handle.List(rest);
    for (const platform::FolderEntry& entry : rest) {
        if (entry.kind != platform::PathStatus::Folder) DeleteWithRetries(handle, entry.name);
    }
    handle = {};
    return parent.RemoveSubfolder(name);
}
