// The controller's side of putting an installation in place: the start from the wizard, the
// portable (guest) install, the hand-over to the elevated assistant for a standard one, the copy
// of the launcher into the folder, the write-rights check before an update and the shortcut
// refresh an update needs before it downloads.
#include <cstring>

#include "common/messages.h"
#include "core/logic.h"
#include "core/string_ids.h"
#include "install/install_names.h"
#include "install/shortcuts.h"
#include "install/write_probe.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

constexpr const char* kGuestMarker = "guest.dat";

}  // namespace

void CLogic::StartInstallation() {
    languages_.SaveChoice(run_.mode, settings_.regPath);
    if (!run_.chosenFolder.empty() && platform::Utf16Length(run_.chosenFolder) <= 3) {
        Log("Unable create dest directory");
        ShowStringMessage(str::kCannotCreateFolder, MessageKind::InstallPreparation,
                          MessageButtons::Ok);
        return;
    }
    if (!run_.chosenFolder.empty()) run_.installFolder = run_.chosenFolder;
    ClearVirtualStore();
    if (run_.mode == rmInstall) install_.SetPhase(InstallFlow::Phase::Preparing);
    if (run_.mode == rmInstall && StartInstall()) return;
    CopyLauncherAndContinue();
}

bool CLogic::StartInstall() {
    std::vector<AppListRecord> old;
    if (ReadAppList(run_.installFolder, old) && !old.empty()) {
        Log(std::string(kAppListFileName) + " is present, need delete old icons");
    }
    if (run_.portable) {
        const std::string list = run_.installFolder + "/" + kAppListFileName;
        platform::SetReadOnly(list, false);
        platform::DeleteFile(list);
        return !GuestInstall();
    }
    // The assistant makes the machine-wide traces; the shortcuts, the copy and the check follow
    // its result.
    LogNewLine();
    Log("--- Start Install ---");
    LogNewLine();
    StartAssistantCommand(assistant::eLauncherCmd_Install);
    return true;
}

bool CLogic::GuestInstall() {
    LogNewLine();
    Log("Start - guest install");
    if (!PrepareGuestFolder(run_.installFolder)) {
        ShowStringMessage(str::kCannotCreateFolder, MessageKind::InstallPreparation,
                          MessageButtons::Ok);
        return false;
    }
    GuestShortcuts();
    return true;
}

bool CLogic::PrepareGuestFolder(const std::string& folder) {
    Log("prepare guest directory .. ", false);
    const bool ready = (platform::IsDirectory(folder) || platform::CreateFolderPath(folder)) &&
                       WriteTest(folder) &&
                       platform::ReplaceFileDurably(folder + "/" + kGuestMarker, "");
    Log(ready ? "OK" : "fail");
    return ready;
}

void CLogic::CopyLauncherAndContinue() {
    const std::string& folder = run_.installFolder;
    if (!platform::IsDirectory(folder) && !platform::CreateFolderPath(folder)) {
        ShowStringMessage(str::kCannotCreateFolder, MessageKind::InstallPreparation,
                          MessageButtons::Ok);
        return;
    }
    ShowStatusPage(StatusPhase::Checking);
    if (run_.mode == rmInstall) {
        install_.SetPhase(InstallFlow::Phase::Copying);
        if (!CopyLauncherInto(folder)) return;
        install_.SetPhase(InstallFlow::Phase::Installed);
    }
    // The check, the stored manifest and the application list follow the folder the user chose.
    update_.manifests->SetInstallFolder(folder);
    if (!update_.checker) return;
    update_.checker->SetInstallFolder(folder);
    update_.checker->Continue(ChosenApplicationKeys(update_.offeredApps));
}

bool CLogic::CopyLauncherInto(const std::string& folder) {
    const std::string target = folder + "/" + settings_.shortcutFile;
    const std::string running = ExecutablePath();
    // Started from the installation itself: it is in place already.
    if (platform::EqualsNoCase(running, target)) return true;
    std::string image;
    int error = 0;
    bool copied = platform::ReadWholeFile(running, image, &error);
    if (copied) {
        // An earlier copy is replaced whole (its read-only attribute cleared first), so a failed
        // copy leaves it in place; a link at the name is replaced, never followed.
        if (platform::GetPathStatusNoFollow(target) == platform::PathStatus::File) {
            platform::SetReadOnly(target, false);
        }
        copied =
            platform::ReplaceFileDurably(target, image, &error) && platform::SetExecutable(target);
        if (copied) error = 0;
    }
    if (!copied) {
        const std::string reason =
            error != 0 ? std::strerror(error) : "the copy cannot be made executable";
        Log("Copy " + running + " to " + target + " .. fail: " + reason);
        ShowMessage(reason, MessageKind::InstallPreparation, MessageButtons::Ok);
        return false;
    }
    Log("Copy " + running + " to " + target + " .. OK");
    return true;
}

bool CLogic::WriteRightsHold() {
    return WriteTest(run_.installFolder) && (run_.portable || RegistryTest());
}

bool CLogic::WriteRightsCheck() {
    if (run_.mode != rmUpdate && run_.mode != rmDownload) return true;
    ClearVirtualStore();
    if (WriteRightsHold()) return true;
    if (!run_.portable) {
        // A standard installation gets its rights from the elevated assistant; the work starts
        // when it reports success.
        StartAssistantCommand(assistant::eLauncherCmd_GetRights);
        return false;
    }
    if (run_.mode == rmDownload) {
        // The client that asked for the download learns that this launcher cannot serve it.
        platform::PostMessage(run_.requesterWindow, msg::kDownloadReady,
                              static_cast<platform::WPARAM>(DialogWindow()), 1);
        Quit();
        return false;
    }
    ShowStringMessage(str::kNoWriteRights, MessageKind::Fatal, MessageButtons::Ok);
    return false;
}

bool CLogic::RegistryTest() {
    // What an update writes to the registry is the player's own: the theme and language choices.
    // The machine's keys are the assistant's, written at install and uninstall only, so a player
    // who can write the folder is never asked for a password to update.
    const std::string& key = settings_.regPath;
    for (const std::string& path : {key, key + "\\Language"}) {
        if (!platform::registry::CreateKey(platform::Hive::CurrentUser, path)) {
            Log("Can not write to reg path: ", false);
            Log(path);
            return false;
        }
    }
    return true;
}

void CLogic::ClearVirtualStore() {
    // Some systems keep a per-user copy of what programs wrote to protected folders; this one
    // keeps none, so there is nothing to clear.
    if (install_.virtualStoreNoted || platform::Utf16Length(run_.installFolder) <= 3) return;
    install_.virtualStoreNoted = true;
    Log("Clear virtual store path .. skipped: this system keeps no virtual store");
}

void CLogic::RefreshUserMenu() {
    Log(std::string("Refresh menu database .. ") + MenuRefreshText(::RefreshMenuDatabase(false)));
}

void CLogic::DecideShortcutRefresh() {
    if (run_.mode == rmUpdate) update_.iconsNeedUpdate = !AdditionalIconEntries().empty();
}

bool CLogic::ShortcutsBeforeDownload(const CheckResult& result) {
    if (!update_.iconsNeedUpdate) return true;
    update_.iconsNeedUpdate = false;
    if (run_.portable) {
        RefreshShortcuts(true);
        RefreshUserMenu();
        return true;
    }
    // The machine-wide shortcuts are the assistant's; the download waits for its report. A
    // start that failed is retried from its message box; the result is kept for it.
    update_.afterIcons = result;
    update_.SetPhase(UpdateFlow::Phase::WaitingForIcons);
    StartAssistantCommand(assistant::eLauncherCmd_IconUpdate);
    return false;
}

void CLogic::OnIconUpdateFinished(bool success) {
    if (success) RefreshShortcuts(false);
    if (!update_.Is(UpdateFlow::Phase::WaitingForIcons) || !update_.afterIcons) return;
    const CheckResult result = std::move(*update_.afterIcons);
    update_.afterIcons.reset();
    // The download goes on where it waited: the checks before the refresh hold still.
    StartDownload(result);
}
