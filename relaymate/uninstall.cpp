/*
 * Uninstalls a registered installation. It stops the client and checks the folder, then removes
 * the shortcuts listed inside the folder. Next it deletes the folder with per-entry progress, and
 * finally removes the launcher's shortcuts, the registration and the uninstall entry.
 */
#include <cstdio>

#include "install/install_folder_list.h"
#include "platform/path_status.h"
#include "relaymate/commands.h"
#include "relaymate/folder_safety.h"
#include "relaymate/folder_work.h"
#include "relaymate/install_services.h"

using namespace assistant;

void Uninstall(ServeContext& ctx) {
    if (StopClient(ctx) == StopOutcome::kFailed) {
        ctx.result = kCntKillProcess;
        return;
    }
    const std::string& folder = ctx.data.chInstallFolder;
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, ctx.data.chRegPath);
    const int slot = list.Find(folder);
    // An unregistered folder leaves the result as it was, and nothing is touched.
    if (slot < 0) return;  // not an installation of this machine: nothing is touched
    ctx.reporter.Progress(0);
    std::string reason;
    if (folder.size() < 4) {
        reason = "\"" + folder + "\" is too short for an installation folder";
    } else if (IsAcceptableInstallFolder(folder, reason) &&
               !HoldsLauncher(folder, ctx.data.chLauncherName)) {
        reason = "\"" + folder + "\" does not hold the launcher";
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "Relaymate: refused to uninstall: %s\n", reason.c_str());
        ctx.result = kShortInstallationPath;
        ctx.reporter.Progress(100);
        return;
    }
    RemoveInstallationShortcuts(ctx, slot);
    ctx.reporter.SetTotal(CountEntries(folder, ctx));
    DeleteInstallationFolder(folder, ctx);
    // A cancel leaves the registration and the uninstall entry in place.
    if (ctx.Cancelled()) return;
    RemoveLauncherShortcuts(ctx, slot);
    RefreshCommonMenuDatabase();
    list.Remove(folder);
    // Checked again after Remove; while the folder is still listed, the uninstall entry is kept.
    if (list.Find(folder) >= 0) {
        ctx.result = kCntDelInstDirFromReg;
    } else {
        ctx.reporter.Progress(99);
        DeleteUninstallEntry(ctx.data.chFullName, slot);
    }
    ctx.reporter.Progress(100);
}
