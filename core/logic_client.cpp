// The controller's part of starting the game client: the Launch button, RunClient and the
// watcher's reports.
#include "core/control_ids.h"
#include "core/logic.h"
#include "core/messages.h"
#include "image/placeholders.h"
#include "core/text_format.h"
#include "platform/window.h"

namespace {

constexpr int kStringClientTooSlow = 18;
constexpr int kKindFatal = 1;
constexpr int kButtonsOk = 0;

}  // namespace

std::string CLogic::ClientExecutable() const {
    return ::ClientExecutablePath(installFolder_, settings_.processFile);
}

bool CLogic::ClientProcessRunning() const { return ::ClientProcessRunning(ClientExecutable()); }

void CLogic::TerminateClientProcesses() const { ::TerminateClientProcesses(ClientExecutable()); }

platform::HWND CLogic::FindClientWindow() {
    return ::FindClientWindow(settings_.windowClassName, settings_.shortName, DialogWindow(),
                              [this](std::string_view text, bool lineEnd) { Log(text, lineEnd); });
}

void CLogic::ActivateClientWindow(platform::HWND window) {
    if (window == 0) window = FindClientWindow();
    if (window != 0) platform::ActivateWindow(window);
    clientStarted_ = true;
}

bool CLogic::RunClient() {
    Log("RunClient()");
    ClientStartInfo info;
    info.executable = ClientExecutable();
    info.arguments = settings_.processArgs;
    info.serverUrl = settings_.serverUrl;
    info.affiliateId = ReadPlaceholder(Placeholder::AffiliateId);
    info.referrerId = ReadPlaceholder(Placeholder::ReferrerId);
    info.promoCode = ReadPlaceholder(Placeholder::PromoCode);

    const platform::HWND found = FindClientWindow();
    if (!settings_.multiRun && !settings_.debugMode && found != 0) {
        ActivateClientWindow(found);
        return true;
    }
    clientStartFailed_ = false;
    Log("RunClient() : CreateThread");
    ReleaseClientWatcher();
    clientWatcher_ = std::make_unique<CClientWatcher>(DialogWindow(), std::move(info),
                                                      installFolder_, clientStartTimeoutMs_);
    const bool started = clientWatcher_->Start();
    if (started) clientWatcherRunning_ = true;
    Log(started ? "  .. ok" : "  .. fail");
    return true;
}

void CLogic::ReleaseClientWatcher() {
    // A watcher that is about to report is let finish; one still waiting for its client is given
    // up (it only posts to the dialog, which may be gone by then).
    constexpr std::uint32_t kWatcherGraceMs = 250;
    if (clientWatcher_) clientWatcher_->Wait(kWatcherGraceMs);
    DestroyUnlessAbandoned(clientWatcher_);
}

void CLogic::OnLaunchClicked() {
    Log("ID_BTN_LAUNCH");
    if (replacementPending_) {
        StartNewLauncher();
        return;
    }
    ShowStatusPage(kPhaseLaunching);
    // The client starts in the installation folder (the watcher sets its working directory).
    RunClient();
}

platform::LRESULT CLogic::OnClientStarted(platform::WPARAM wParam) {
    if (wParam != 0) return 0;
    Log("Exit .. runThread");
    clientWatcherRunning_ = false;
    clientStarted_ = true;
    Quit();
    return 0;
}

platform::LRESULT CLogic::OnClientStartFailed() {
    clientWatcherRunning_ = false;
    clientStartFailed_ = true;
    ShowMessage(FormatText(String(kStringClientTooSlow), {settings_.fullName}), kKindFatal,
                kButtonsOk);
    return 0;
}
