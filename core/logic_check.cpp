// The controller's side of the installation check: its set-up, its results and the choices it
// waits for (the installation that lets it go on is logic_install.cpp's).
#include "common/messages.h"
#include "core/logic.h"
#include "core/string_ids.h"
#include "platform/fs.h"
#include "platform/leftovers.h"
#include "platform/text.h"
#include "update/launcher_check.h"
#include "update/release_signature.h"

namespace {

// Why the stored manifest may not stand for the installation's files under "/fast" when
// releases are signed; empty when its signature, stored beside it, holds. The stored copy lies
// in a folder the player may write to, so it is checked as the one from the server was.
std::string StoredCopyRefusal(const CManifestTexts& manifests, const std::string& stored,
                              const std::vector<ReleaseKey>& keys) {
    std::string signature;
    if (!manifests.LoadOldSignature(signature)) {
        return std::string("it has no ") + CManifestTexts::kStoredSignatureName + " beside it";
    }
    const SignatureCheck check = VerifyManifestSignature(stored, signature, keys);
    return check.ok ? std::string() : check.reason;
}

// Removes the temporary files of runs that were killed (write-temps of durable replaces, members
// being unpacked; platform/leftovers.h) from the installation and logs each one. Files of a
// launcher still running beside this one and the download parts a resumed download continues
// stay.
void RemoveLeftoversOfKilledRuns(const std::string& installFolder, const LogSink& log) {
    if (installFolder.empty()) return;
    const int removed = platform::RemoveLeftovers(installFolder, [&log](const std::string& path) {
        log("Leftover of a killed run removed: " + path, true);
    });
    if (removed > 0) log(std::to_string(removed) + " leftover(s) of killed runs removed", true);
}

}  // namespace

void CLogic::StartCheck() {
    if (run_.mode == rmDownload && requests_.tasks.empty()) {
        // A download for a client starts with the client's task; none has come yet.
        Log("Wait task for download");
        if (!requests_.Connected()) ConnectRequester();
        return;
    }
    update_.SetPhase(UpdateFlow::Phase::Checking);
    if (!update_.checker) {
        update_.checker = std::make_unique<CCheckerThread>();
        update_.checker->SetLog(log_.Sink());  // the relay takes lines from the checker's thread
        // Once per run, before anything is written: what a killed run left half written.
        RemoveLeftoversOfKilledRuns(run_.installFolder, log_.Sink());
    }
    const std::string executable = ExecutablePath();
    update_.checker->SetInstallFolder(run_.installFolder);
    update_.checker->SetLanguage(languages_.CurrentCode());
    update_.checker->SetWindow(DialogWindow());
    // A launcher that checks signatures never goes back to an older build, whatever the manifest
    // names; the rest of the release still applies.
    const bool refuseRollback = SignaturesOn();
    const LogSink log = log_.Sink();
    update_.checker->SetLauncherCheck([executable, refuseRollback, log](const LauncherInfo& info) {
        if (refuseRollback && LauncherRollback(info, OwnFileVersion())) {
            if (NewLauncherNeeded(executable, info)) {
                log("release signature: launcher build " + info.version +
                    " is older than the running " + FormatFileVersion(OwnFileVersion()) +
                    "; it is not installed");
            }
            return false;
        }
        return NewLauncherNeeded(executable, info);
    });
    update_.checker->SetNewText(update_.manifests->NewText());
    const std::string& stored = update_.manifests->OldText();
    bool storedTrusted = !stored.empty();
    if (run_.mode != rmDownload && run_.fast && storedTrusted && SignaturesOn()) {
        const std::string refusal =
            StoredCopyRefusal(*update_.manifests, stored, server_.releaseKeys);
        if (!refusal.empty()) {
            Log("release signature: the stored update.xml is not trusted (" + refusal +
                "); the installation's files are checked instead");
            storedTrusted = false;
        }
    }
    if (run_.mode == rmDownload) {
        update_.checker->SetupDownloadOnly(requests_.tasks.front().names);
    } else if (run_.fast && storedTrusted) {
        update_.checker->SetupFast(stored);
    } else {
        // A silent download that was interrupted leaves "silent.dat": its files may be half
        // written, so the old manifest is not trusted then; nor is one refused above.
        const bool cleanupAllowed = !ClientProcessRunning() && run_.silentMode == sdmFull;
        const bool interrupted =
            cleanupAllowed && platform::PathExists(run_.installFolder + "/silent.dat");
        update_.checker->SetupNormal(cleanupAllowed, run_.mode == rmUpdate,
                                     interrupted || !storedTrusted ? std::string() : stored);
    }
    if (!update_.checker->Begin()) {
        ShowStringMessage(str::kInvalidUpdateInfo, MessageKind::Fatal, MessageButtons::Ok);
    }
}

platform::LRESULT CLogic::OnCheckFinished(platform::LPARAM lParam) {
    // The report travels as a result object the checker hands over once; the message only says
    // that one is there.
    std::optional<CheckResult> result =
        update_.checker ? update_.checker->TakeResult() : std::nullopt;
    if (!result || result->code != lParam) lParam = CCheckerThread::kCheckFailed;
    switch (lParam) {
        case CCheckerThread::kCheckOk:
            Log("Finish check thread .. OK");
            processStartDownload(*result);
            break;
        case CCheckerThread::kCheckLauncherOnly:
            Log("Finish check thread .. OK, only launcher update");
            update_.manifests->SaveOld();
            processStartDownload(*result);
            break;
        case CCheckerThread::kCheckReady:
            Log("Server info ready");
            OnServerInfoReady(*result);
            break;
        default:
            Log("Finish check thread .. Fail");
            ShowStringMessage(str::kInvalidUpdateInfo, MessageKind::Fatal, MessageButtons::Ok);
            break;
    }
    return 0;
}

void CLogic::OnServerInfoReady(const CheckResult& result) {
    if (run_.mode != rmDownload) {
        // An external application the installation's list records was chosen and started by an
        // earlier run: it is not offered again.
        CAppList& apps = AppList();
        apps.Read();
        update_.offeredApps =
            OfferApplications(result.externalApps, result.fastMode,
                              [&apps](const std::string& exec) { return apps.Holds(exec); });
    }
    update_.serverInfoReady = true;
    update_.SetPhase(UpdateFlow::Phase::ServerInfo);
    if (run_.mode == rmDownload) {
        ConnectRequester();
        return;
    }
    DecideShortcutRefresh();
    wizard_.NumberSteps(update_.offeredApps.size(), run_.portable, update_.iconsNeedUpdate);
    ContinueWizard();
}

void CLogic::ContinueWizard() {
    if (run_.mode == rmUpdate) {
        // The update goes on through the pages of the additional applications, when any are
        // offered, as if the shortcuts page had been left.
        OnNextIcons();
        return;
    }
    if (settings_.singlePageMode) {
        if (run_.mode == rmSetLongName) return;
        wizard_.ResetSinglePage();
        ShowStep(step::kSinglePage);
        return;
    }
    if (run_.mode != rmInstall) return;
    const LicenseState& license = wizard_.License();
    if (license.ready) {
        wizard_.ShowTermsPage();
    } else if (license.failed) {
        ShowMessage(license.error, MessageKind::LicenseFailed, MessageButtons::RetryCancel);
    }
    // Otherwise the terms page follows when the license arrives.
}
