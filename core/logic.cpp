#include "core/logic.h"

#include <exception>

#include "common/log_impl.h"
#include "core/control_ids.h"
#include "core/file_version.h"
#include "core/main_log.h"
#include "core/messages.h"
#include "core/plain_dialog.h"
#include "core/resources.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// The controls every skin must provide: message box, terms, results and folder lists, download
// texts and bar, and the message-box buttons.
constexpr int kRequiredControls[] = {kMblistbox,       kTerms,         kErrors,
                                     kFolder,          kDownloadInfo,  kProgressInfo,
                                     kDownloadProgress, kMboxYes,      kMboxNo,
                                     kMboxOk,          kMboxRetry,     kMboxCancel};

constexpr int kMessageBoxStep = 5;
constexpr int kStringClientCorrupted = 28;
constexpr int kStatusStep = 11;

}  // namespace

CLogic::CLogic(LogicEnvironment environment) : env_(std::move(environment)) {
    if (!env_.makeDialog) env_.makeDialog = [] { return std::make_unique<CPlainDialog>(); };
    if (!env_.fileExists) env_.fileExists = [](const std::string& p) { return platform::PathExists(p); };
}

CLogic::~CLogic() = default;

std::string CLogic::ExecutablePath() const {
    return env_.executablePath.empty() ? platform::OwnExecutablePath() : env_.executablePath;
}

bool CLogic::preinit() {
    // The settings, skins and string tables come from the built-in archive; without it the
    // launcher cannot start.
    const std::string_view archive = FindResource("ZIP", 130);
    if (archive.empty()) return false;
    return false;
}

std::vector<std::string> CLogic::RegisteredFolders() {
    installFolders_.Open(platform::Hive::LocalMachine, settings_.regPath);
    installFolders_.Load();
    return {installFolders_.Slots().begin(), installFolders_.Slots().end()};
}

bool CLogic::init(const std::string& secondArgument) {
    const ArgumentState args = InterpretArguments(request_, secondArgument);
    commandArgument_ = args.commandArgument;
    if (!args.installFolder.empty()) installFolder_ = args.installFolder;
    requesterWindow_ = args.requesterWindow;

    RunModeInput input;
    input.request = request_;
    input.executablePath = ExecutablePath();
    input.installFolder = installFolder_;
    input.registeredFolders = RegisteredFolders();
    input.fileExists = env_.fileExists;
    input.fast = fast_;
    const RunModeDecision decision =
        DecideRunMode(input, [this](std::string_view text, bool lineEnd) { Log(text, lineEnd); });
    runMode_ = decision.mode;
    portable_ = decision.portable;
    needsNetwork_ = decision.needsNetwork;
    fast_ = decision.fast;
    sizeVariant_ = decision.sizeVariant;
    return runMode_ != rmUnknown;
}

void CLogic::CheckSkinControls() {
    for (int id : kRequiredControls) {
        if (dialog_->HasControl(id)) continue;
        switch (id) {
            case kMblistbox:
                throw LauncherTextError{"Failed create mbox listbox"};
            case kTerms:
                throw LauncherTextError{"Failed create terms listbox"};
            case kErrors:
                throw LauncherTextError{"Failed create errors listbox"};
            case kFolder:
                throw LauncherTextError{"Failed"};
            default:
                throw LauncherTextError{"Check skin controls failed"};
        }
    }
}

bool CLogic::run() {
    try {
        dialogTitle_ = settings_.taskbarCaption;
        if (settings_.debugMode) versionCaption_ = "v" + FormatFileVersion(OwnFileVersion());

        dialog_ = env_.makeDialog();
        dialog_->SetUserMessageHandler(
            [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                return OnUserMessage(m, w, l);
            });
        Log("Set dialog title: ", false);
        Log(dialogTitle_);

        if (!dialog_->Create(dialogTitle_)) throw LauncherTextError{"Unable create dialog"};
        dialog_->SetFullName(settings_.fullName);
        if (!versionCaption_.empty()) dialog_->SetVersionCaption(versionCaption_);
        if (!settings_.pageNumeration) dialog_->ShowStepCounter(false);
        Log("Dialog successfully created");

        CheckSkinControls();
        if (runMode_ == rmUninstaller) dialog_->EnableControl(kLanguage, false);
        dialog_->ShowControl(kLanguage, runMode_ == rmInstall);
        Log("Dialog skin controls .. OK");
        dialog_->SetNotify(this);

        const bool folderArgument =
            (runMode_ == rmUninstaller && (request_ == rcUninstallFrom || request_ == rcUninstallGuest)) ||
            runMode_ == rmSetLongName;
        ShowInstallFolder(folderArgument);
        ShowStatusPage(runMode_ == rmSetLongName ? kPhaseUpdating : kPhaseInitializing);
        dialog_->Show();

        StartWork();

        Log("Msg cycle - start");
        RunMessageLoop();
        Log("Msg cycle - finish");
        dialog_->Destroy();
        return true;
    } catch (const LauncherTextError& e) {
        Log("run(): ", false);
        Log(e.text);
    } catch (const std::exception& e) {
        Log("run(): ", false);
        Log(e.what());
    }
    if (dialog_) dialog_->Destroy();
    return false;
}

void CLogic::RunMessageLoop() {
    platform::Message message;
    while (!loopEnd_ && platform::GetMessage(message)) {
        platform::DispatchMessage(message);
    }
}

void CLogic::StartWork() {}

std::string CLogic::String(int id) const {
    const auto it = strings_.find(id);
    return it == strings_.end() ? std::string() : it->second;
}

void CLogic::uninit() {
    LogNewLine();
    Log("--- Start Uninit ---");
    LogNewLine();
    if (runMode_ == rmDownload) Log("Send finish to client");
    if (portable_ && runMode_ == rmUninstaller) {
        Log("Stop uninstaller thread");
    } else {
        Log("Stop checker & unpaker threads");
    }
    LogNewLine();
    LogNewLine();
    Log("--- Uninit finished ---");
    LogNewLine();
}

platform::HWND CLogic::DialogWindow() const { return dialog_ ? dialog_->Window() : 0; }

void CLogic::ShowInstallFolder(bool withArgument) {
    if (withArgument && !installFolder_.empty()) {
        // The folder given on the command line is shown as it is.
    } else if (installFolder_.empty()) {
        if (runMode_ != rmInstall) {
            installFolder_ = ExecutableFolder(ExecutablePath());
        } else {
            for (const std::string& folder : RegisteredFolders()) {
                if (platform::Utf16Length(folder) > 3) {
                    installFolder_ = folder;
                    break;
                }
            }
            if (installFolder_.empty() && !settings_.fullName.empty()) {
                installFolder_ = platform::MachinePath("/opt") + "/" + settings_.fullName;
            }
        }
    } else {
        chosenFolder_ = installFolder_;
        return;
    }
    const int target = settings_.singlePageMode ? kSingleInstallTextFolder : kFolder;
    dialog_->SetControlText(target, installFolder_);
    chosenFolder_ = installFolder_;
}

void CLogic::OnBtnClicked(int controlId) {
    MessageButton button;
    if (currentStep_ == kMessageBoxStep && MessageButtonOf(controlId, button)) {
        DoMessageAction(
            MessageBoxAction(messageKind_, button, runMode_, settings_.singlePageMode));
        return;
    }
    if (controlId == kClose || controlId == kCloseUninstall) Quit();
}

void CLogic::OnCBNSelChange(int) {}

void CLogic::DoMessageAction(MessageAction action) {
    switch (action) {
        case MessageAction::Quit:
        case MessageAction::CancelAssistantThenQuit:
            Quit();
            break;
        case MessageAction::PreviousStep:
        case MessageAction::ResetSinglePage:
        case MessageAction::RetryManifest:
        case MessageAction::ContinueDownload:
            ShowStep(previousStep_);
            break;
        case MessageAction::ShowStep2:
            ShowStep(2);
            break;
        case MessageAction::ShowCorruptedMessage:
            ShowMessage(String(kStringClientCorrupted), 1, 0);
            break;
        case MessageAction::RetryLicense:
        case MessageAction::RestartAssistant:
        case MessageAction::None:
            break;
    }
}

platform::LRESULT CLogic::OnUserMessage(platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
    if (quitting_) return 0;
    const auto it = handlers_.find(message);
    if (it == handlers_.end() || !it->second) return 0;
    return it->second(wParam, lParam);
}

void CLogic::SetMessageHandler(platform::UINT message, MessageHandler handler) {
    handlers_[message] = std::move(handler);
}

void CLogic::Log(std::string_view text, bool lineEnd) {
    if (log_) log_->Write(text, lineEnd);
}

void CLogic::LogNewLine() {
    if (log_) log_->WriteNewLines(1);
}

void CLogic::ShowStep(int step) {
    currentStep_ = step;
    if (dialog_) dialog_->ShowStep(step, sizeVariant_);
}

void CLogic::ShowStatusPage(int phase) {
    statusPhase_ = phase;
    ShowStep(kStatusStep);
}

void CLogic::ShowMessage(std::string_view text, int kind, int buttons) {
    if (!dialog_) return;
    dialog_->Show();
    dialog_->BringToFront();
    messageKind_ = kind;
    const bool ok = buttons == 0, yesNo = buttons == 4, retryCancel = buttons == 5;
    if (ok || yesNo || retryCancel) {
        dialog_->ShowControl(kMboxOk, ok);
        dialog_->ShowControl(kMboxYes, yesNo);
        dialog_->ShowControl(kMboxNo, yesNo);
        dialog_->ShowControl(kMboxRetry, retryCancel);
        dialog_->ShowControl(kMboxCancel, retryCancel);
    }
    previousStep_ = currentStep_;
    ShowStep(kMessageBoxStep);

    LogNewLine();
    Log(" --------------------------------------");
    Log("|              MessageBox              |");
    Log("|--------------------------------------|");
    dialog_->ListClear(kMblistbox);
    for (const std::string& line : WrapMessage(text, settings_.mbLineLength)) {
        dialog_->ListAdd(kMblistbox, line);
        Log(line);
    }
    Log(" --------------------------------------");
    LogNewLine();
}

void CLogic::Quit() {
    quitting_ = true;
    Log("PostQuitMessage(0)");
    platform::PostQuitMessage(0);
    loopEnd_ = true;
}
