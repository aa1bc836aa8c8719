// The controller's side of the installation check: its set-up, its results, the choices it
// waits for and the start of the installation that lets it go on.
#include "update/launcher_check.h"
#include "core/logic.h"
#include "core/messages.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

constexpr int kStringNoWriteRights = 59;
constexpr int kStringCannotCreateFolder = 82;

}  // namespace

void CLogic::StartCheck() {
    if (!checker_) {
        checker_ = std::make_unique<CCheckerThread>(queue_, totalBytes_);
        checker_->SetLog([this](std::string_view line) { LogFromWorker(line); });
    }
    const std::string executable = ExecutablePath();
    checker_->SetInstallFolder(installFolder_);
    checker_->SetLanguage(languages_.CurrentCode());
    checker_->SetWindow(DialogWindow());
    checker_->SetLauncherCheck(
        [executable](const LauncherInfo& info) { return NewLauncherNeeded(executable, info); });
    checker_->SetNewText(manifests_->NewText());
    const std::string& stored = manifests_->OldText();
    if (runMode_ != rmDownload && fast_ && !stored.empty()) {
        checker_->SetupFast(stored);
    } else {
        // A silent download that was interrupted leaves "silent.dat": its files may be half
        // written, so the old manifest is not trusted then.
        const bool cleanupAllowed = !ClientProcessRunning();
        const bool interrupted =
            cleanupAllowed && platform::PathExists(installFolder_ + "/silent.dat");
        checker_->SetupNormal(cleanupAllowed, runMode_ == rmUpdate,
                              interrupted ? std::string() : stored);
    }
    if (!checker_->Begin()) ShowMessage(String(kStringInvalidUpdateInfo), 1, 0);
}

platform::LRESULT CLogic::OnCheckFinished(platform::WPARAM, platform::LPARAM lParam) {
    switch (lParam) {
        case CCheckerThread::kCheckOk:
            Log("Finish check thread .. OK");
            processStartDownload();
            break;
        case CCheckerThread::kCheckLauncherOnly:
            Log("Finish check thread .. OK, only launcher update");
            manifests_->SaveOld();
            launcherInfoValid_ = checker_->NewManifest().ReadLauncherInfo(launcherInfo_);
            onlyLauncher_ = true;
            processStartDownload();
            break;
        case CCheckerThread::kCheckReady:
            Log("Server info ready");
            serverInfoReady_ = true;
            OnServerInfoReady();
            break;
        default:
            Log("Finish check thread .. Fail");
            ShowMessage(String(kStringInvalidUpdateInfo), 1, 0);
            break;
    }
    return 0;
}

void CLogic::OnServerInfoReady() {
    if (runMode_ != rmDownload) {
        // Nothing is recorded as installed yet: the application list of the installation is
        // kept by the installation procedure.
        offeredApps_ = OfferApplications(checker_->ExternalApps(), checker_->FastMode(),
                                         [](const std::string&) { return false; });
    }
    if (runMode_ == rmUpdate) {
        // The update goes straight on; the additional applications are taken as the manifest
        // preselects them.
        StartInstallation();
    }
    // The installation wizard (terms, destination, shortcuts) continues from here in rmInstall.
}

void CLogic::StartInstallation() {
    languages_.SaveChoice(runMode_, settings_.regPath);
    if (!chosenFolder_.empty() && platform::Utf16Length(chosenFolder_) <= 3) {
        Log("Unable create dest directory");
        ShowMessage(String(kStringCannotCreateFolder), 2, 0);
        return;
    }
    if (!chosenFolder_.empty()) installFolder_ = chosenFolder_;
    CopyLauncherAndContinue();
}

void CLogic::CopyLauncherAndContinue() {
    if (!platform::IsDirectory(installFolder_) && !platform::CreateFolderPath(installFolder_)) {
        ShowMessage(String(kStringCannotCreateFolder), 2, 0);
        return;
    }
    ShowStatusPage(kPhaseChecking);
    checker_->Continue(ChosenApplicationKeys(offeredApps_));
}

bool CLogic::WriteRightsCheck() {
    if (runMode_ != rmUpdate && runMode_ != rmDownload) return true;
    const std::string probe = installFolder_ + "/$test.bat";
    bool writable = platform::IsDirectory(installFolder_) && platform::WriteWholeFile(probe, "");
    if (writable) platform::DeleteFile(probe);
    if (writable) return true;
    ShowMessage(String(kStringNoWriteRights), 1, 0);
    return false;
}
