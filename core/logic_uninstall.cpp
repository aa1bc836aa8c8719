// The controller's side of uninstalling: the launcher started with "/uninstall" hands the work
// to a temporary copy of itself (it cannot remove its own file while it runs); the copy asks the
// user, then removes a standard installation through the assistant or a portable one on the
// uninstaller thread, and shows the result page.
#include <algorithm>
#include <cerrno>

#include "core/logic.h"
#include "core/string_ids.h"
#include "install/install_names.h"
#include "install/pending_deletion.h"
#include "platform/clock.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/text.h"
#include "platform/window.h"
#include "skin/control_ids.h"

namespace {

constexpr int kTextCannotCreateCopy = 86;
constexpr int kTextCannotStartCopy = 87;
constexpr int kTextUninstallerTitle = 88;
constexpr int kTextFinishedWithErrors = 89;
constexpr int kTextFinished = 90;
constexpr int kTextCannotPrepareFolder = 98;
constexpr int kTextUninstalling = 67;
constexpr int kProgressStep = 9;
constexpr int kSingleProgressStep = 12;

// What the other launchers and the client get to end after they were killed.
constexpr std::uint32_t kSettleMs = 100;
constexpr std::uint32_t kClientStopMs = 2000;
constexpr std::uint32_t kUninstallerStopMs = 1000;

std::string ErrorText(int error) { return "error " + std::to_string(error); }

}  // namespace

void CLogic::StartUninstaller() {
    uninstall_.SetPhase(UninstallFlow::Phase::Asking);
    const bool restart = run_.request == rcUninstall;
    if (restart) {
        ShowStatusPage(StatusPhase::Restarting);
    } else {
        ShowStep(step::kUninstallQuestion);
    }
    dialog_->SetTitle(String(kTextUninstallerTitle));
    if (restart && StartTemporaryUninstaller()) Quit();
}

bool CLogic::StartTemporaryUninstaller() {
    // The copy and its twin go into a folder of their own that only this user may enter, under
    // a name nobody can guess in advance.
    const std::string temp = platform::UserTempDirectory();
    int error = 0;
    const std::string folder = platform::CreatePrivateFolder(temp, "UNS-", &error);
    std::string twin;
    std::string copy;
    std::string cause;
    if (folder.empty()) {
        cause = "cannot create a private folder in " + temp + " (" + ErrorText(error) + ")";
    } else {
        const std::string unique = folder.substr(folder.size() - 6);
        twin = folder + "/UNS" + unique + ".tmp";
        copy = twin.substr(0, twin.rfind('.')) + ".exe";
        if (!platform::CreatePrivateFile(twin, "", &error)) {
            cause = "cannot create " + twin + " (" + ErrorText(error) + ")";
        }
    }
    if (cause.empty()) {
        RegisterDeletionAtRestart(twin, log_.Sink());
        std::string image;
        const std::string self = ExecutablePath();
        if (!platform::ReadWholeFile(self, image, &error)) {
            cause = "cannot read " + self + " (" + ErrorText(error) + ")";
        } else if (!platform::WriteWholeFile(copy, image, &error) ||
                   !platform::SetExecutable(copy)) {
            cause = "cannot write " + copy + " (" + ErrorText(error) + ")";
        }
    }
    if (!cause.empty()) {
        Log("Temporary uninstaller not written: " + cause);
        if (!copy.empty()) platform::DeleteFile(copy);
        if (!twin.empty()) platform::DeleteFile(twin);
        if (!folder.empty()) platform::RemoveEmptyFolder(folder);
        ShowStringMessage(kTextCannotCreateCopy, MessageKind::Fatal, MessageButtons::Ok);
        return false;
    }
    RegisterDeletionAtRestart(copy, log_.Sink());
    // Registered after its files, so the folder is empty when its turn comes.
    RegisterDeletionAtRestart(folder, log_.Sink());

    // The uninstall argument keeps its quotes; the folder goes last, unquoted: the copy reads
    // everything after the switch as the folder.
    std::string arguments = run_.portable ? "/ug " + run_.uninstallArgument + " " : "/u ";
    arguments += ExecutableFolder(ExecutablePath());
    Log("Command line to run temporary uninstaller: ", false);
    Log("\"" + copy + "\" " + arguments);
    platform::SpawnOptions options;
    options.workingDirectory = folder;
    const int pid = platform::Spawn(copy, arguments, options);
    if (pid <= 0) {
        const int spawnError = errno;
        ShowStringMessage(kTextCannotStartCopy, MessageKind::Fatal, MessageButtons::Ok);
        Log("Failed to start temporary uninstaller (" + ErrorText(spawnError) + ")");
        return false;
    }
    Log("Temporary uninstaller successfully started");
    return true;
}

void CLogic::ProcessUninstall() {
    uninstall_.SetPhase(UninstallFlow::Phase::Removing);
    const bool guest = run_.request == rcUninstallGuest;
    Log("Process Uninstall Started in ", false);
    Log(guest ? "Guest mode" : "Standard mode");
    Log("Virtual store cleanup skipped: there is no virtual store on this system");
    const bool othersStopped = StopOtherLaunchers();
    platform::SleepMs(kSettleMs);
    if (!othersStopped) {
        ShowStringMessage(kTextCannotPrepareFolder, MessageKind::Fatal, MessageButtons::Ok);
        return;
    }
    if (!guest) {
        // The assistant's work result leads to the result page.
        StartAssistantCommand(assistant::eLauncherCmd_Uninstall);
        return;
    }
    BindText(settings_.singlePageMode ? kSingleInstallTextProgressInfo : kProgressInfo,
             {TextPiece::String(kTextUninstalling)});
    dialog_->SetProgress(ProgressBar(), 0);
    ShowStep(settings_.singlePageMode ? kSingleProgressStep : kProgressStep);
    if (!StopClientForUninstall()) {
        ShowStringMessage(kTextCannotPrepareFolder, MessageKind::Fatal, MessageButtons::Ok);
        return;
    }
    const std::string& folder = run_.installFolder;
    Log("Install Folder: ", false);
    Log(folder);
    // Only a folder that holds the launcher is taken for an installation: a mistyped folder
    // argument must never empty some other folder of the user.
    const std::string launcher = folder + "/" + kLauncherFileName;
    const bool isInstallation =
        platform::Utf16Length(folder) > 3 && platform::IsDirectory(folder) &&
        platform::GetPathStatusNoFollow(launcher) == platform::PathStatus::File;
    if (isInstallation) {
        if (!uninstall_.worker) uninstall_.worker = std::make_unique<CUninstallerThread>();
        UninstallerParameters parameters;
        parameters.dialog = DialogWindow();
        parameters.uninstallArgument = run_.uninstallArgument;
        parameters.installFolder = folder;
        parameters.launcherName = kLauncherFileName;
        parameters.fullName = settings_.fullName;
        uninstall_.worker->SetParameters(std::move(parameters));
        if (uninstall_.worker->Start()) return;
        Log("The uninstaller thread cannot be started");
    } else {
        Log(platform::IsDirectory(folder) ? "No " + launcher + ": not an installation folder"
                                          : "The install folder is missing or too short");
    }
    if (dialog_) dialog_->ListAdd(kErrors, String(kTextFinishedWithErrors));
    Log("Process Uninstall Finished");
    ShowStep(step::kUninstallResult);
}

bool CLogic::StopOtherLaunchers() {
    const std::string launcher = run_.installFolder + "/" + kLauncherFileName;
    const std::vector<int> running = ProcessesRunning(launcher);
    if (running.empty()) return true;
    // Their windows are asked to close first; what is still there then is ended.
    for (platform::HWND window : platform::EnumWindows()) {
        const int owner = platform::GetWindowProcessId(window);
        if (std::find(running.begin(), running.end(), owner) != running.end()) {
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
        }
    }
    for (int pid : running) {
        Log("Stop launcher process " + std::to_string(pid) + " of " + launcher);
        platform::TerminateProcess(pid);
        platform::WaitProcess(pid, kClientStopMs, nullptr);
    }
    const std::vector<int> left = ProcessesRunning(launcher);
    for (int pid : left) Log("Launcher process " + std::to_string(pid) + " does not stop");
    return left.empty();
}

bool CLogic::StopClientForUninstall() {
    const std::string client = ClientExecutable();
    if (client.empty() || !ClientProcessRunning()) return true;
    Log("Stop the client " + client);
    TerminateClientProcesses();
    const std::uint32_t start = platform::TickCount();
    while (ClientProcessRunning()) {
        if (platform::TickCount() - start > kClientStopMs) {
            Log("The client " + client + " does not stop");
            return false;
        }
        platform::SleepMs(kSettleMs / 10);
    }
    return true;
}

void CLogic::ShowUninstallResult(bool success) {
    uninstall_.SetPhase(UninstallFlow::Phase::Done);
    Log(success ? "Uninstall completed" : "Uninstall completed with errors");
    ShowStep(step::kUninstallResult);
    if (dialog_)
        dialog_->ListAdd(kErrors, String(success ? kTextFinished : kTextFinishedWithErrors));
}

platform::LRESULT CLogic::OnUninstallProgress(platform::LPARAM percent) {
    if (dialog_) dialog_->SetProgress(ProgressBar(), static_cast<int>(percent));
    return 0;
}

void CLogic::StopUninstallerThread() {
    if (!uninstall_.worker) return;
    uninstall_.worker->RequestStop();
    const bool ended = uninstall_.worker->Wait(kUninstallerStopMs);
    Log(ended ? "Uninstaller thread stopped; what it had not removed yet stays in " +
                    run_.installFolder
              : "The uninstaller thread did not stop in time");
    DestroyUnlessAbandoned(uninstall_.worker);
}
