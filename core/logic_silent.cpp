// The controller's silent download: the start-up decision beside another instance, the silent
// phase itself (client started, window hidden, icon shown, unpacking held back), its end, the
// notification-area icon with its menu and balloon, and the notices launchers send each other.
#include <cstring>

#include "common/messages.h"
#include "core/logic.h"
#include "core/resources.h"
#include "core/string_ids.h"
#include "core/text_format.h"
#include "install/install_names.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

constexpr int kIconResource = 101;
constexpr std::size_t kTipLength = 127;  // characters of the icon's tip
// Period of the client-watch timer that CapDownloadSpeed starts while the speed is capped;
// OnClientWatchTimer runs on each tick.
constexpr std::uint32_t kClientWatchMs = 1000;

// The text cut to at most `length` UTF-16 units, never inside a character.
std::string CutText(const std::string& text, std::size_t length) {
    // Text that already fits is returned as it is. Otherwise the prefix grows one UTF-8 character
    // at a time, and the last prefix whose UTF-16 length fits is kept. For example, with 126 units
    // used and length 127, a four-byte character needs two units (128 in all), so it is dropped
    // whole.
    if (platform::Utf16Length(text) <= length) return text;
    std::string cut;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        // Bytes of the form 10xxxxxx continue the current character, so the cut never falls
        // between them.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        const std::string candidate = text.substr(0, next);
        // The UTF-16 length only grows with the prefix, so the first prefix that is too long ends
        // the search.
        if (platform::Utf16Length(candidate) > length) break;
        cut = candidate;
        i = next;
    }
    return cut;
}

}  // namespace

// The silent mode chosen here is copied into run_.silentMode. SilentDecisionBeforeDownload and
// SetSilentDownload read it later, so this call must come before them.
void CLogic::DecideSilentDownloadMode() {
    SilentDecisionInput input;
    input.executablePath = ExecutablePath();
    input.mode = run_.mode;
    input.restart = run_.restart;
    input.silentDownloadAllowed = settings_.silentDownload;
    silent_.decision = DecideSilentMode(input, log_.Sink());
    run_.silentMode = silent_.decision.mode;
}

bool CLogic::InstallationCanRun(const CheckResult& result) const {
    // The player is in the game of a finished installation: its client runs, its stored
    // manifest is there, and no earlier silent download waits to be unpacked (its files may be
    // half replaced once unpacking began). Its files stay untouched until the player leaves the
    // game. A player who is not playing waits for the update as usual and gets the new version
    // at once.
    const std::string& folder = run_.installFolder;
    // Every condition must hold. An install run, a "/fast" run, an empty queue, a missing stored
    // manifest, or a silent.dat left by an earlier silent download each make the installation
    // count as not runnable. The client path is checked without following links.
    return run_.mode == rmUpdate && !run_.fast && result.code == CCheckerThread::kCheckOk &&
           !result.queue.empty() &&
           platform::GetPathStatusNoFollow(ClientExecutable()) == platform::PathStatus::File &&
           platform::PathExists(folder + "/update.xml") &&
           !platform::PathExists(folder + "/silent.dat") && ClientProcessRunning();
}

bool CLogic::SilentDecisionBeforeDownload(const CheckResult& result) {
    // A true result lets the caller download, silently or not. A false result means this launcher
    // has handed over (started the client or quit) and must not download. Install runs and empty
    // queues always go on.
    if (run_.mode != rmUpdate || result.queue.empty()) return true;
    const bool canRun = InstallationCanRun(result);
    // sdmRun means another launcher is already downloading this update in the background. This one
    // only starts the client or leaves; it never downloads.
    if (run_.silentMode == sdmRun) {
        // Another launcher already downloads this update in the background.
        if (canRun) {
            Log("Another launcher downloads the update: start the client");
            ShowStatusPage(StatusPhase::Launching);
            RunClient();
        } else {
            // When the installation cannot run, the background launcher is told to leave silent
            // mode and this one quits.
            TellOtherLaunchersToLeaveSilentMode();
            Quit();
        }
        return false;
    }
    // Silent mode starts only in sdmFull, with the setting on and the installed client runnable.
    // In every other case the download goes on in the open.
    if (run_.silentMode == sdmFull && settings_.silentDownload && canRun) SetSilentDownload(true);
    return true;
}

void CLogic::SetSilentDownload(bool on) {
    if (on) {
        // Turning silent mode on a second time does nothing, so the client is started at most once
        // per session.
        if (silent_.active) return;
        Log("SetSilentDownload(true);");
        silent_.SetFlag(&SilentSession::active, true, "active");
        const platform::HWND client = FindClientWindow();
        // With multiRun or debug mode, a new client is started even when a client window exists. A
        // found window is only brought forward, and it counts as a finished client run.
        if (settings_.multiRun || settings_.debugMode || client == 0) {
            RunClient();
        } else {
            ActivateClientWindow(client);
            silent_.SetFlag(&SilentSession::clientRunFinished, true, "client run finished");
        }
        ShowTrayIcon(true);
        ShowDialogWindow(false);
        CapDownloadSpeed(true);
        return;
    }
    // Turning off ends in one of three ways: restart after a silent exit, release of the
    // unpacking, or no change at all.
    if (!silent_.active) return;
    Log("SetSilentDownload(false);");
    const platform::HWND client = FindClientWindow();
    if (client != 0 && !settings_.multiRun && !settings_.debugMode) ActivateClientWindow(client);
    // Both flags set means the client run is over and the silent phase asked to end, so a new
    // launcher from the install folder takes over.
    if (silent_.clientRunFinished && silent_.silentExit) {
        silent_.SetFlag(&SilentSession::active, false, "active");
        CapDownloadSpeed(false);
        ShowTrayBalloon(false);
        RestartFromInstallFolder();
        return;
    }
    // Unpacking is released only in sdmFull with no watcher running, and only when no client
    // window is found or the client failed to start.
    if (run_.silentMode == sdmFull && !silent_.watcherRunning &&
        !(client != 0 && !silent_.startFailed)) {
        silent_.SetFlag(&SilentSession::active, false, "active");
        CapDownloadSpeed(false);
        Log(silent_.startFailed ? "  .. run client error, setUnpack()" : "  .. setUnpack()");
        ShowTrayIcon(false);
        if (silent_.downloadFinished) {
            // The unpacker has let the finished downloads go; a new run unpacks them from the
            // temporary folder.
            RestartFromInstallFolder();
            return;
        }
        ShowDialogWindow(true);
        // The unpacker is released once per session; the flag keeps a later call from releasing it
        // again.
        if (!silent_.unpackReleased) {
            silent_.SetFlag(&SilentSession::unpackReleased, true, "unpack released");
            update_.downloads.ReleaseUnpacker();
        }
        return;
    }
    // In all other cases silent mode stays on.
    Log("  .. ignore");
}

void CLogic::RestartFromInstallFolder() {
    // "/restart" keeps the new launcher from leaving because this one still runs.
    const std::string launcher = run_.installFolder + "/" + kLauncherFileName;
    Log("Restart launcher: " + launcher);
    platform::SpawnOptions options;
    options.workingDirectory = run_.installFolder;
    // The launcher quits even when the new one could not be spawned; the failure is only logged.
    if (platform::Spawn(launcher, "/restart", options) < 0) {
        Log(std::string("  .. fail: ") + std::strerror(errno));
    }
    Quit();
}

void CLogic::OnSilentPhaseEnd(platform::WPARAM reason) {
    // Reason 1 marks only a silent exit. Any other value also marks the download as finished,
    // which later shows the balloon instead of quitting at once.
    if (reason == 1) {
        Log("Exit .. silentDownload");
        silent_.SetFlag(&SilentSession::silentExit, true, "silent exit");
    } else {
        Log("Exit .. silentDownload_finish");
        silent_.SetFlag(&SilentSession::downloadFinished, true, "download finished");
        silent_.SetFlag(&SilentSession::silentExit, true, "silent exit");
    }
    // With silent mode never turned on, there is no icon or client to wait for, so the launcher
    // quits.
    if (!silent_.active) {
        Quit();
        return;
    }
    FinishSilentPhaseWhenDone();
}

void CLogic::FinishSilentPhaseWhenDone() {
    // The phase ends only when all three flags hold. A finished download shows the balloon, and
    // its time-out or click then quits through OnTrayNotify.
    if (!silent_.active || !silent_.clientRunFinished || !silent_.silentExit) return;
    if (silent_.downloadFinished) {
        ShowTrayBalloon(true);
    } else {
        Quit();
    }
}

platform::LRESULT CLogic::AnswerSilentDownload() {
    std::uint8_t answer = kAnswerNotSilent;
    if (silent_.active) {
        // An icon whose backend only logs counts as no icon, so the asking launcher gets the
        // answer without an icon.
        const bool iconShown = silent_.tray && silent_.tray->BackendName() != "log only";
        answer = iconShown ? kAnswerSilent : kAnswerSilentWithoutIcon;
    }
    AnswerSilentQuery(answer, log_.Sink());
    return 0;
}

void CLogic::TellOtherLaunchersToLeaveSilentMode() {
    if (!settings_.silentDownload) return;
    TellLaunchersToLeaveSilentMode(ExecutablePath(), log_.Sink());
}

void CLogic::ShowTrayIcon(bool show) {
    // The call does nothing when the icon is already in the requested state, so repeated calls log
    // nothing.
    if (show == silent_.trayShown) return;
    Log(show ? "ShowTrayIcon(true);" : "ShowTrayIcon(false);");
    if (!show) {
        if (silent_.tray) silent_.tray->Remove();
        silent_.SetFlag(&SilentSession::trayShown, false, "tray icon shown");
        return;
    }
    // The icon object is made once and kept. Hiding it only removes it, and showing it again adds
    // the same object back.
    if (!silent_.tray) {
        platform::TraySetup setup;
        setup.window = DialogWindow();
        setup.callbackMessage = msg::kTrayNotify;
        setup.iconPng = std::string(FindResource("ICON", kIconResource));
        setup.tooltip = CutText(settings_.fullName, kTipLength);
        // The process id keeps the icons of several launchers apart.
        setup.id = "launcher_" + std::to_string(platform::CurrentProcessId());
        setup.log = log_.Sink();
        silent_.tray = platform::CreateTrayIcon(std::move(setup));
    }
    UpdateTrayMenu();
    // A failed Add is only logged. trayShown is still set, so later calls do not try to add the
    // icon again.
    if (!silent_.tray->Add()) Log("The notification-area icon cannot be shown");
    silent_.SetFlag(&SilentSession::trayShown, true, "tray icon shown");
}

void CLogic::ShowTrayBalloon(bool show) {
    Log(show ? "ShowTrayBalloon(true);" : "ShowTrayBalloon(false);");
    if (!show) {
        ShowTrayIcon(false);
        return;
    }
    // The balloon belongs to the icon, so a hidden icon is shown first.
    if (!silent_.trayShown) ShowTrayIcon(true);
    if (silent_.tray && !silent_.tray->ShowBalloon(CutText(settings_.fullName, kTipLength),
                                                   String(str::kDownloadedBalloon))) {
        Log("The balloon cannot be shown");
    }
}

void CLogic::UpdateTrayMenu() {
    if (!silent_.tray) return;
    silent_.tray->SetMenu({
        {static_cast<int>(msg::kTrayCommandShowHide),
         String(silent_.dialogVisible ? str::kTrayHide : str::kTrayShow)},
        {0, std::string()},
        {static_cast<int>(msg::kTrayCommandExit), String(str::kTrayExit)},
    });
}

void CLogic::UpdateTrayTip(double percent) {
    if (!silent_.tray || !silent_.trayShown) return;
    // For example, a percent of 42.5 is filled into the kPercent text, then joined after the full
    // name and a colon, and the whole tip is cut to 127 units.
    const std::string share = FormatText(String(str::kPercent), {percent});
    silent_.tray->SetTooltip(
        CutText(FormatText("%s: %s", {settings_.fullName, share}), kTipLength));
}

void CLogic::ShowDialogWindow(bool visible) {
    if (!dialog_) return;
    if (visible) {
        dialog_->Show();
        dialog_->BringToFront();
    } else {
        dialog_->Hide();
    }
    // The flag and the menu are updated together so that the tray menu's show/hide label matches
    // the window.
    silent_.SetFlag(&SilentSession::dialogVisible, visible, "dialog visible");
    UpdateTrayMenu();
}

platform::LRESULT CLogic::OnTrayNotify(platform::LPARAM event) {
    switch (event) {
        case platform::kTrayLeftButtonDown:
            // A left click toggles the window, the same as the menu's show/hide entry.
            ShowDialogWindow(!silent_.dialogVisible);
            break;
        case platform::kTrayBalloonTimeout:
        // Both the balloon's time-out and a click on it end the launcher after the icon is
        // removed.
        case platform::kTrayBalloonClick:
            Log("eWindowsMessage_IconTrayCallbackMessage: WM_BALLOONCLICK or WM_BALLOONCLOSE - "
                "exit");
            ShowTrayBalloon(false);
            Quit();
            break;
        default:
            // The right button's menu is the desktop's own: the icon hands it over whole.
            break;
    }
    return 0;
}

bool CLogic::OnTrayCommand(const platform::Message& message) {
    // Only WM_COMMAND messages aimed at the dialog window are taken; a false result leaves the
    // message to other handlers.
    if (message.message != platform::WM_COMMAND || message.hwnd != DialogWindow()) return false;
    if (message.wParam == msg::kTrayCommandExit) {
        // Exit does not quit directly. It posts kClientStarted with 1 to the dialog window, so the
        // exit goes through that message's handler.
        platform::PostMessage(DialogWindow(), msg::kClientStarted, 1, 0);
        return true;
    }
    if (message.wParam == msg::kTrayCommandShowHide) {
        ShowDialogWindow(!silent_.dialogVisible);
        return true;
    }
    return false;
}

void CLogic::CapDownloadSpeed(bool on) {
    // The cap applies only with a positive limit and silent mode active. For example,
    // silentMaxKBps 512 gives 524288 bytes per second; turning the cap off passes 0.
    on = on && settings_.silentMaxKBps > 0 && silent_.active;
    if (on == silent_.capped) return;
    silent_.SetFlag(&SilentSession::capped, on, "download speed capped");
    server_.downloader.SetReceiveSpeedLimit(
        on ? static_cast<std::int64_t>(settings_.silentMaxKBps) * 1024 : 0);
    if (on) {
        // The client-watch timer runs only while the speed is capped and is killed along with the
        // cap.
        platform::SetTimer(DialogWindow(), msg::kTimerClientWatch, kClientWatchMs);
    } else {
        platform::KillTimer(DialogWindow(), msg::kTimerClientWatch);
    }
}

void CLogic::OnClientWatchTimer() {
    // The cap is for the game's sake: once the player left it, the download takes what it can.
    if (silent_.capped && !silent_.watcherRunning && !ClientProcessRunning()) {
        Log("The client has ended: the download speed cap is lifted");
        CapDownloadSpeed(false);
    }
}
