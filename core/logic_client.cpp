// The controller's part of starting the game client: the Launch button, RunClient and the
// watcher's reports.
#include "common/messages.h"
#include "core/logic.h"
#include "core/string_ids.h"
#include "core/text_format.h"
#include "image/placeholders.h"
#include "platform/window.h"
#include "skin/control_ids.h"

std::string CLogic::ClientExecutable() const {
    return ::ClientExecutablePath(run_.installFolder, settings_.processFile);
}

bool CLogic::ClientProcessRunning() const { return ::ClientProcessRunning(ClientExecutable()); }

void CLogic::TerminateClientProcesses() const { ::TerminateClientProcesses(ClientExecutable()); }

platform::HWND CLogic::FindClientWindow() {
    return ::FindClientWindow(settings_.windowClassName, settings_.shortName, DialogWindow(),
                              log_.Sink());
}

void CLogic::ActivateClientWindow(platform::HWND window) {
    if (window == 0) window = FindClientWindow();
    if (window != 0) platform::ActivateWindow(window);
}

bool CLogic::RunClient() {
    Log("RunClient()");
    ClientStartInfo info;
    info.executable = ClientExecutable();
    info.arguments = settings_.processArgs;
    info.serverUrl = install_.choices.serverUrl;
    info.affiliateId = ReadPlaceholder(Placeholder::AffiliateId);
    info.referrerId = ReadPlaceholder(Placeholder::ReferrerId);
    info.promoCode = ReadPlaceholder(Placeholder::PromoCode);

    const platform::HWND found = FindClientWindow();
    if (!settings_.multiRun && !settings_.debugMode && found != 0) {
        ActivateClientWindow(found);
        // The client is up already: the launcher is done with it as after a start (a launcher
        // that waited here would stay on "Launching" for good).
        platform::PostMessage(DialogWindow(), msg::kClientStarted, 0, 0);
        return true;
    }
    silent_.SetFlag(&SilentSession::startFailed, false, "start failed");
    Log("RunClient() : CreateThread");
    ReleaseClientWatcher();
    update_.clientWatcher =
        std::make_unique<CClientWatcher>(DialogWindow(), std::move(info), run_.installFolder,
                                         update_.clientStartTimeoutMs, log_.Sink());
    const bool started = update_.clientWatcher->Start();
    if (started) silent_.SetFlag(&SilentSession::watcherRunning, true, "client watcher running");
    Log(started ? "  .. ok" : "  .. fail");
    return true;
}

void CLogic::ReleaseClientWatcher() {
    // A watcher that is about to report is let finish; one still waiting for its client is given
    // up (it only posts to the dialog, which may be gone by then).
    constexpr std::uint32_t kWatcherGraceMs = 250;
    if (update_.clientWatcher) update_.clientWatcher->Wait(kWatcherGraceMs);
    DestroyUnlessAbandoned(update_.clientWatcher);
}

void CLogic::OnLaunchClicked() {
    Log("ID_BTN_LAUNCH");
    if (update_.downloads.ReplacementPending()) {
        StartNewLauncher();
        return;
    }
    ShowStatusPage(StatusPhase::Launching);
    // The client starts in the installation folder (the watcher sets its working directory).
    RunClient();
}

platform::LRESULT CLogic::OnClientStarted(platform::WPARAM wParam) {
    if (wParam == 1 || wParam == 2) {
        OnSilentPhaseEnd(wParam);
        return 0;
    }
    if (wParam != 0) return 0;
    Log("Exit .. runThread");
    silent_.SetFlag(&SilentSession::watcherRunning, false, "client watcher running");
    if (!silent_.active) {
        Quit();
        return 0;
    }
    silent_.SetFlag(&SilentSession::clientRunFinished, true, "client run finished");
    FinishSilentPhaseWhenDone();
    return 0;
}

platform::LRESULT CLogic::OnClientStartFailed() {
    silent_.SetFlag(&SilentSession::watcherRunning, false, "client watcher running");
    silent_.SetFlag(&SilentSession::startFailed, true, "start failed");
    if (silent_.active) {
        SetSilentDownload(false);
        return 0;
    }
    if (settings_.silentDownload && !ClientProcessRunning()) TellOtherLaunchersToLeaveSilentMode();
    ShowMessage(FormatText(String(str::kClientTooSlow), {settings_.fullName}), MessageKind::Fatal,
                MessageButtons::Ok);
    return 0;
}
