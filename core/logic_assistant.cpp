// The controller's side of the elevated assistant: starting a command, sending its data, and what
// the assistant's init, work and not-admin messages lead to.
#include "common/messages.h"
#include "core/logic.h"
#include "core/string_ids.h"
#include "install/shortcuts.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "skin/control_ids.h"

using namespace assistant;

namespace {

// These are language string ids that ShowStringMessage or TextPiece::String turns into text,
// followed by the wizard steps that ShowStep opens for the progress page, chosen by whether
// single-page mode is on.
constexpr int kTextUninstalling = 67;
constexpr int kTextPreparing = 69;
constexpr int kTextUpdatingIcons = 72;
constexpr int kTextInstallerError = 91;
constexpr int kTextCannotStart = 95;
constexpr int kTextNotAdmin = 96;
constexpr int kTextCannotPrepareData = 97;
constexpr int kTextCannotPrepareFolder = 98;
constexpr int kProgressStep = 9;
constexpr int kSingleProgressStep = 12;
// This is the period of the msg::kTimerAssistantWatch timer. Each tick runs OnAssistantWatchTimer,
// which polls the started assistant until it stops reporting Working.
constexpr std::uint32_t kAssistantWatchMs = 250;

// The user's desktop folder (XDG user-dirs); the uninstall entry names the desktop entry in it.
std::string DesktopFolder() {
    // When the desktop folder cannot be found, this returns an empty string. FillAssistantData
    // sends that empty path and still succeeds.
    return SpecialFolderPath(SpecialFolder::DesktopDirectory).value_or(std::string());
}

}  // namespace

// The bar follows the same singlePageMode switch as the text and step chosen in
// StartAssistantCommand. This makes OnAssistantResult's progress reports move the bar on the page
// that is actually shown.
int CLogic::ProgressBar() const {
    return settings_.singlePageMode ? kSingleInstallProgress : kProgressProgress;
}

bool CLogic::StartAssistantCommand(std::uint32_t command) {
    // The command is recorded before anything can fail. FillAssistantData, OnAssistantInit and
    // OnAssistantResult all read it from here, even after a failed start.
    assistant_.command = command;
    bool started = assistant_.client->WriteOut(settings_.shortName);
    // With no dialog, the progress page is skipped but the assistant is still started. The page is
    // shown only after WriteOut succeeded.
    if (started && dialog_) {
        // For example, eLauncherCmd_IconUpdate shows kTextUpdatingIcons and eLauncherCmd_Uninstall
        // shows kTextUninstalling. Every other command, such as Install, GetRights, KillProcess or
        // SetLongName, shows kTextPreparing.
        const int caption = command == eLauncherCmd_Uninstall    ? kTextUninstalling
                            : command == eLauncherCmd_IconUpdate ? kTextUpdatingIcons
                                                                 : kTextPreparing;
        BindText(settings_.singlePageMode ? kSingleInstallTextProgressInfo : kProgressInfo,
                 {TextPiece::String(caption)});
        // The bar is reset to 0 before the step is shown, so the page opens empty.
        dialog_->SetProgress(ProgressBar(), 0);
        ShowStep(settings_.singlePageMode ? kSingleProgressStep : kProgressStep);
    }
    // Run elevated: directly as root, otherwise through pkexec, whose answer the timer watches.
    if (started) started = assistant_.client->Start(DialogWindow());
    if (started) {
        // The watch timer is set only after a successful Start. OnAssistantWatchTimer kills it
        // once Poll reports anything other than Working.
        platform::SetTimer(DialogWindow(), msg::kTimerAssistantWatch, kAssistantWatchMs);
        assistant_.SetPhase(AssistantSession::Phase::Starting);
    } else {
        // A failure of either WriteOut or Start ends here, and both show the same Retry/Cancel
        // message.
        assistant_.SetPhase(AssistantSession::Phase::Failed);
        ShowStringMessage(kTextCannotStart, MessageKind::AssistantNotStarted,
                          MessageButtons::RetryCancel);
    }
    // This is true only when the assistant was both written out and started.
    return started;
}

void CLogic::SendCancelToAssistant() { assistant_.client->SendCancel(); }

void CLogic::DeleteAssistantFromTemp() { assistant_.client->DeleteFromTemp(); }

void CLogic::ContinueUninstall(bool success) { ShowUninstallResult(success); }

// The command's data is built from the settings, the run state and the player's choices. The
// shortcut list starts with the additional applications. For rmInstall, records of the old
// application list are put in front as deletions. For rmInstall and rmSetLongName, the launcher's
// own entry goes last. The call returns false only when the account name is missing.
bool CLogic::FillAssistantData(AssistantData& data, std::vector<IconEntry>& entries) {
    data.command = assistant_.command;
    data.chUserName = platform::AccountName();
    // Without an account name nothing else is filled. SendDataToAssistant then returns false, and
    // OnAssistantInit shows kTextCannotPrepareData.
    if (data.chUserName.empty()) {
        Log("can't get user name");
        return false;
    }
    data.chInstallFolder = run_.installFolder;
    data.chShortName = settings_.shortName;
    data.chFullName = settings_.fullName;
    // When iconName is empty, fullName is used instead, both here and for the launcher's own
    // shortcut added below.
    data.chIconName = settings_.iconName.empty() ? settings_.fullName : settings_.iconName;
    data.chRegPath = settings_.regPath;
    data.chHelpLink = settings_.helpLink;
    data.chUrlInfoAbout = settings_.urlInfoAbout;
    data.chUrlUpdateInfo = settings_.urlUpdateInfo;
    data.chLnkDesctopIcon = DesktopFolder();
    data.chLauncherName = "Launcher.exe";
    // This is the process file inside the install folder. For eLauncherCmd_SetLongName,
    // SendDataToAssistant replaces it with the command argument.
    data.chTemp = run_.installFolder + "/" + settings_.processFile;
    data.bIconPrograms = install_.choices.iconCreatePrograms;
    data.bIconProgramsFolder = settings_.iconCreateProgramsFolder;
    data.bIconStartMenu = install_.choices.iconCreateStartMenu;
    entries = AdditionalIconEntries();
    if (run_.mode == rmInstall || run_.mode == rmSetLongName) {
        if (run_.mode == rmInstall) {
            // The shortcuts of an earlier installation in this folder go first; its list goes
            // with them (the install starts a new one).
            std::vector<AppListRecord> old;
            ReadAppList(run_.installFolder, old);
            // Each named record is inserted at the front. Records A then B therefore end up as B,
            // A, followed by the additional entries, all with add false. Records with empty names
            // are skipped.
            for (const AppListRecord& record : old) {
                if (!record.name.empty())
                    entries.insert(entries.begin(), {record.name, record.exec, false});
            }
            const std::string list = run_.installFolder + "/" + kAppListFileName;
            // The read-only flag is cleared first so the delete can succeed. The list is removed
            // here, before the message is built or sent.
            platform::SetReadOnly(list, false);
            platform::DeleteFile(list);
        }
        // The launcher's own entry is always last and is the one added entry (add true) in this
        // branch.
        entries.push_back({data.chIconName, "Launcher.exe", true});
    }
    return true;
}

bool CLogic::SendDataToAssistant() {
    AssistantData data;
    std::vector<IconEntry> entries;
    if (!FillAssistantData(data, entries)) return false;
    if (assistant_.command == eLauncherCmd_SetLongName) data.chTemp = run_.commandArgument;
    LogNewLine();
    Log("--- SendDataToAssistant ---");
    LogNewLine();
    // Each text field is logged as its label and its value on one line: the label is written
    // without a line end, and the member pointer selects the value.
    for (const TextField& field : kTextFields) {
        Log(field.label, false);
        Log(data.*field.member);
    }
    Log(std::string("  bIconPrograms = ") + (data.bIconPrograms ? "true" : "false"));
    Log(std::string("  bIconProgramsFolder = ") + (data.bIconProgramsFolder ? "true" : "false"));
    Log(std::string("  bIconStartMenu = ") + (data.bIconStartMenu ? "true" : "false"));
    std::string message;
    std::string error;
    // When building the message fails, the reason is logged and false is returned. OnAssistantInit
    // then shows kTextCannotPrepareData.
    if (!WriteCommandMessage(data, entries, message, error)) {
        // A value is never cut to fit: the command is not sent.
        Log("can't prepare data: " + error);
        return false;
    }
    LogNewLine();
    Log("  Icons:");
    for (const IconEntry& entry : entries) {
        Log("  ------");
        Log("  Name = " + entry.Name);
        Log("  Exec = " + entry.Exec);
        Log(std::string("  Action = ") + (entry.add ? "Add" : "Del"));
    }
    // The entries are kept so that a successful eLauncherCmd_Install result can pass them to
    // DesktopShortcutsAfterInstall.
    assistant_.sentIcons = entries;
    // A failed write is reported by the assistant (it cannot read the command); a refused
    // client gets nothing.
    if (!assistant_.client->Send(message) && assistant_.client->PeerRefused()) return false;
    LogNewLine();
    Log("---------------------------");
    LogNewLine();
    return true;
}

// An lParam of 0 means the assistant initialised; the pending command then decides what follows.
// Any other lParam is a failure code. It is logged with wParam through ResultText and ends in the
// fatal installer error.
platform::LRESULT CLogic::OnAssistantInit(platform::WPARAM wParam, platform::LPARAM lParam) {
    assistant_.SetPhase(lParam == 0 ? AssistantSession::Phase::Working
                                    : AssistantSession::Phase::Failed);
    Log("OnUserMessage: eWindowsMessage_RelaymateInitResult");
    if (lParam != 0) {
        assistant_.client->ResultArrived();
        Log("::eLauncherCmd_Init" +
            ResultText(static_cast<std::uint32_t>(lParam), static_cast<std::int64_t>(wParam)));
        ShowStringMessage(kTextInstallerError, MessageKind::Fatal, MessageButtons::Ok);
        return 0;
    }
    const std::string label = CommandLabel(assistant_.command);
    // An empty label means CommandLabel does not know the command. The switch's default branch
    // then shows the fatal error.
    Log(label.empty() ? " .. error: unknown eLauncherCmd" : label + " .. OK");
    switch (assistant_.command) {
        case eLauncherCmd_Install:
        case eLauncherCmd_GetRights:
        case eLauncherCmd_Uninstall:
        case eLauncherCmd_IconUpdate:
        case eLauncherCmd_KillProcess:
            if (!SendDataToAssistant()) {
                ShowStringMessage(kTextCannotPrepareData, MessageKind::InstallPreparation,
                                  MessageButtons::Ok);
            }
            break;
        case eLauncherCmd_SetLongName:
            // A long-name change sets both choices to true whatever the player chose before.
            // FillAssistantData then sends bIconStartMenu and bIconPrograms as true.
            install_.choices.iconCreateStartMenu = true;
            install_.choices.iconCreatePrograms = true;
            if (!SendDataToAssistant()) {
                ShowStringMessage(kTextCannotPrepareData, MessageKind::InstallPreparation,
                                  MessageButtons::Ok);
            }
            break;
        default:
            ShowStringMessage(kTextInstallerError, MessageKind::Fatal, MessageButtons::Ok);
            break;
    }
    return 0;
}

platform::LRESULT CLogic::OnAssistantResult(platform::WPARAM wParam, platform::LPARAM lParam) {
    // Progress shares this message: wParam kProgressCode carries the bar's value in lParam and
    // changes no phase.
    if (wParam == kProgressCode) {
        if (dialog_) {
            dialog_->SetProgress(ProgressBar(), static_cast<int>(lParam));
        }
        return 0;
    }
    const auto command = static_cast<std::uint32_t>(wParam);
    const auto code = static_cast<std::uint32_t>(lParam);
    // A result for any command other than the pending one counts as failed, even when its code is
    // kOk.
    const bool matches = command == assistant_.command;
    const bool ok = matches && code == kOk;
    assistant_.SetPhase(ok ? AssistantSession::Phase::Done : AssistantSession::Phase::Failed);
    Log("OnUserMessage: eWindowsMessage_RelaymateWorkResult");
    assistant_.client->ResultArrived();
    // The pipe is closed for every finished result, before any branch runs, including the
    // unknown-command one.
    assistant_.client->ClosePipe();
    const std::string label = CommandLabel(command);
    if (label.empty()) {
        Log("error: unknown eLauncherCmd");
        ShowStringMessage(kTextInstallerError, MessageKind::Fatal, MessageButtons::Ok);
        return 0;
    }
    // KillProcess logs only its label; every other command appends the result text of its code.
    Log(command == eLauncherCmd_KillProcess ? label : label + ResultText(code));
    switch (command) {
        case eLauncherCmd_Install:
            if (ok) {
                DesktopShortcutsAfterInstall(assistant_.sentIcons);
                CopyLauncherAndContinue();
            } else {
                ShowStringMessage(kTextCannotPrepareFolder, MessageKind::InstallPreparation,
                                  MessageButtons::Ok);
            }
            break;
        case eLauncherCmd_GetRights:
            // The rights are tried again: a helper that reported success without them (another
            // account's installation, a read-only file system) must not lead into failing writes.
            if (ok && WriteRightsHold()) {
                StartWork();
            } else {
                if (ok) Log("The rights given by Relaymate do not let this account write");
                ShowStringMessage(str::kNoWriteRights, MessageKind::Fatal, MessageButtons::Ok);
            }
            break;
        case eLauncherCmd_Uninstall:
            // kCntKillProcess from a matching uninstall shows the fatal folder message. Any other
            // code of a matching result goes to ContinueUninstall, which is told it succeeded only
            // when the code is kOk.
            if (matches && code == kCntKillProcess) {
                ShowStringMessage(kTextCannotPrepareFolder, MessageKind::Fatal, MessageButtons::Ok);
            } else if (assistant_.command == eLauncherCmd_Uninstall) {
                ContinueUninstall(code == kOk);
            }
            break;
        case eLauncherCmd_IconUpdate:
            // The update's download starts either way.
            OnIconUpdateFinished(ok);
            break;
        case eLauncherCmd_KillProcess:
            // A KillProcess result quits whatever its code.
            Quit();
            break;
        case eLauncherCmd_SetLongName:
            if (ok) {
                CompleteLongNameChange();
            } else {
                ShowStringMessage(kTextCannotPrepareFolder, MessageKind::Fatal, MessageButtons::Ok);
            }
            break;
    }
    return 0;
}

platform::LRESULT CLogic::OnAssistantNotAdmin() {
    assistant_.SetPhase(AssistantSession::Phase::Failed);
    Log("OnUserMessage: eWindowsMessage_RelaymateNotAdmin");
    assistant_.client->ResultArrived();
    ShowStringMessage(kTextNotAdmin, MessageKind::AssistantNotStarted, MessageButtons::RetryCancel);
    return 0;
}

void CLogic::OnAssistantWatchTimer() {
    // Working leaves the timer running. Every other state stops it below.
    const CAssistantClient::Watch watch = assistant_.client->Poll(platform::TickCount());
    if (watch == CAssistantClient::Watch::Working) return;
    platform::KillTimer(DialogWindow(), msg::kTimerAssistantWatch);
    // Idle, or a launcher that is quitting, ends the watch silently. Only Refused, or an assistant
    // that ended, closes the pipe and fails the phase.
    if (watch == CAssistantClient::Watch::Idle || Quitting()) return;
    assistant_.client->ClosePipe();
    assistant_.SetPhase(AssistantSession::Phase::Failed);
    if (watch == CAssistantClient::Watch::Refused) {
        // The password dialog was dismissed, polkit said no, or no authentication agent runs:
        // the player may try again or give up, never wait for a helper that will not come.
        Log("Relaymate .. elevation refused (pkexec exit status " +
            std::to_string(assistant_.client->ExitCode()) + ")");
        ShowStringMessage(kTextCannotStart, MessageKind::AssistantNotStarted,
                          MessageButtons::RetryCancel);
        return;
    }
    // Reaching this point means the assistant process ended without posting a result. The player
    // is offered Retry or Cancel.
    Log("Relaymate .. ended without a result (exit status " +
        std::to_string(assistant_.client->ExitCode()) + ")");
    ShowStringMessage(kTextInstallerError, MessageKind::AssistantNotStarted,
                      MessageButtons::RetryCancel);
}
