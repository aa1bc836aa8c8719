/*
 * Keeps a registry list of paths to delete after a restart: each value is named by its path and
 * holds the boot id of its registration. Processing deletes only the entries whose stored id
 * differs from the current one, that is, those made before the last boot. Both sides choose the
 * hive by administrator rights, so each process works on the list of its own rights level.
 */
#include "install/pending_deletion.h"

#include <cerrno>
#include <cstring>

#include "platform/boot_id.h"
#include "platform/elevated_spawn.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/registry.h"

namespace {

platform::Hive OwnHive() {
    return platform::IsAdministrator() ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
}

// Removes what the path names now: a file or link, or an empty folder. A missing path is done.
bool DeleteNow(const std::string& path, std::string& reason) {
    bool ok = true;
    // The status is read without following links, so a link takes the default branch and only the
    // link itself is removed.
    switch (platform::GetPathStatusNoFollow(path)) {
        case platform::PathStatus::Missing:
            return true;
        case platform::PathStatus::Folder:
            ok = platform::RemoveEmptyFolder(path);
            if (!ok) reason = "the folder is not empty or cannot be removed";
            return ok;
        default:
            ok = platform::DeleteFile(path);
            if (!ok) reason = std::strerror(errno);
            return ok;
    }
}

}  // namespace

void RegisterDeletionAtRestart(const std::string& path, const LogSink& log) {
    const std::string bootId = platform::BootId();
    // An empty path or an unreadable boot id stores nothing and logs failure; registering the same
    // path again overwrites the stored boot id.
    const bool ok = !path.empty() && !bootId.empty() &&
                    platform::registry::SetString(OwnHive(), kPendingDeletionsKey, path, bootId);
    log("Register '" + path + "' for deletion " + (ok ? "successful" : "fail") + ".");
}

int ProcessPendingDeletions(const LogSink& log, std::string_view bootId) {
    const platform::Hive hive = OwnHive();
    int processed = 0;
    for (const std::string& path : platform::registry::ValueNames(hive, kPendingDeletionsKey)) {
        const auto registered = platform::registry::GetString(hive, kPendingDeletionsKey, path);
        if (registered && *registered == bootId) continue;
        std::string reason;
        const bool ok = DeleteNow(path, reason);
        log("Deleted at restart: '" + path + "' .. " + (ok ? "ok" : "fail - " + reason));
        // The registration is dropped even after a failed deletion, so each path is tried only
        // once.
        platform::registry::DeleteValue(hive, kPendingDeletionsKey, path);
        ++processed;
    }
    return processed;
}

int ProcessPendingDeletions(const LogSink& log) {
    const std::string bootId = platform::BootId();
    return bootId.empty() ? 0 : ProcessPendingDeletions(log, bootId);
}
