#include "core/logic.h"

#include <exception>

#include "common/log_impl.h"
#include "core/control_ids.h"
#include "image/file_version.h"
#include "core/main_log.h"
#include "core/messages.h"
#include "image/placeholders.h"
#include "core/plain_dialog.h"
#include "core/resources.h"
#include "core/settings_loader.h"
#include "core/text_format.h"
#include "netex/net_transport.h"
#include "platform/ui/fonts.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sysroot.h"
#include "platform/text.h"
#include "platform/window.h"
#include "common/safe_path.h"

namespace {

// The controls every skin must provide: message box, terms, results and folder lists, download
// texts and bar, and the message-box buttons.
constexpr int kRequiredControls[] = {kMblistbox,    kTerms,        kErrors,           kFolder,
                                     kDownloadInfo, kProgressInfo, kDownloadProgress, kMboxYes,
                                     kMboxNo,       kMboxOk,       kMboxRetry,        kMboxCancel};

constexpr std::size_t kMaxThemeNameLength = 50;
constexpr int kMessageBoxStep = 5;
constexpr int kStringClientCorrupted = 28;
constexpr int kStringPleaseWait = 26;
constexpr int kStatusStep = 11;
constexpr int kStringNoTransport = 60;
constexpr std::uint32_t kWorkerStopMs = 1000;

}  // namespace

CLogic::CLogic(LogicEnvironment environment) : env_(std::move(environment)) {
    if (!env_.makeDialog) env_.makeDialog = [] { return std::make_unique<CPlainDialog>(); };
    if (!env_.fileExists)
        env_.fileExists = [](const std::string& p) { return platform::PathExists(p); };
    SetMessageHandler(msg::kClientStarted,
                      [this](platform::WPARAM w, platform::LPARAM) { return OnClientStarted(w); });
    SetMessageHandler(msg::kClientStartFailed,
                      [this](platform::WPARAM, platform::LPARAM) { return OnClientStartFailed(); });
    SetMessageHandler(msg::kCheckFinished, [this](platform::WPARAM w, platform::LPARAM l) {
        return OnCheckFinished(w, l);
    });
    SetMessageHandler(msg::kUnpackFinished,
                      [this](platform::WPARAM, platform::LPARAM l) { return OnUnpackFinished(l); });
    SetMessageHandler(msg::kUnpackProgress, [this](platform::WPARAM, platform::LPARAM l) {
        UpdateProgressDisplay(static_cast<std::int64_t>(l));
        return 0;
    });
    SetMessageHandler(msg::kDownloaderProgress, [this](platform::WPARAM, platform::LPARAM l) {
        OnProgress(static_cast<std::int64_t>(l), 1);
        return 0;
    });
    SetMessageHandler(msg::kDownloaderComplete, [this](platform::WPARAM, platform::LPARAM l) {
        downloader_.HandleCompletion(
            std::unique_ptr<NetEx::IRequestHttx>(reinterpret_cast<NetEx::IRequestHttx*>(l)));
        return 0;
    });
    manifests_ = std::make_unique<CManifestTexts>(
        [this](std::string_view text, bool lineEnd) { Log(text, lineEnd); });
    unpacker_ = std::make_unique<CUnpackerThread>();
}

CLogic::~CLogic() {
    {
        // The log may be gone already; what is said from here on is not written.
        std::lock_guard lock(logMutex_);
        log_ = nullptr;
    }
    ReleaseClientWatcher();
    StopWorkers();
    StopNetwork();
}

std::string CLogic::ExecutablePath() const {
    return env_.executablePath.empty() ? platform::OwnExecutablePath() : env_.executablePath;
}

bool CLogic::preinit() {
    if (!LoadBuiltInSettings()) return false;
    if (!settings::ReadPreinitKeys(settingsDoc_, settings_)) return false;

    const std::vector<settings::Theme> themes = settings::Themes(settingsDoc_);
    // The preferred theme is read into a 50-character buffer: only its start is seen.
    const std::string preferred = platform::TruncateUtf16(
        platform::registry::GetString(platform::Hive::CurrentUser, settings_.regPath + "\\Themes",
                                      "Theme")
            .value_or(""),
        kMaxThemeNameLength);
    const std::string skinFile = settings::ChooseSkin(themes, preferred);
    if (skinFile.empty()) return false;

    const auto extract = [this](const std::string& member, std::string& bytes) {
        return builtinArchive_.Lookup(member, bytes);
    };
    if (!languages_.LoadList(settingsDoc_, extract,
                             [this](std::string_view t, bool e) { Log(t, e); })) {
        languages_.Clear();
        return false;
    }

    std::string skinBytes, skinConfig;
    if (!builtinArchive_.Lookup(skinFile, skinBytes)) return false;
    if (!skinArchive_.Load(skinBytes.data(), skinBytes.size())) return false;
    if (!skinArchive_.Lookup("config.xml", skinConfig)) return false;
    return static_cast<bool>(skinDoc_.load_buffer(skinConfig.data(), skinConfig.size()));
}

bool CLogic::LoadBuiltInSettings() {
    // The settings, skins and string tables come from the built-in archive; without it the
    // launcher cannot start.
    const std::string_view archive = FindResource("ZIP", 130);
    if (archive.empty() || !builtinArchive_.Load(archive.data(), archive.size())) return false;
    std::string config;
    if (!builtinArchive_.Lookup("config.xml", config)) return false;
    return static_cast<bool>(settingsDoc_.load_buffer(config.data(), config.size()));
}

void CLogic::ReadRegistrySettings() {
    // The debug switch lives beside the product's key: regPath up to its last backslash.
    const auto slash = settings_.regPath.rfind('\\');
    const std::string parent = (slash == std::string::npos || slash == 0)
                                   ? settings_.regPath
                                   : settings_.regPath.substr(0, slash);
    settings_.debugMode =
        platform::registry::GetDword(platform::Hive::CurrentUser, parent, "MirevoDebugMode")
            .value_or(0) != 0;
}

void CLogic::UnpackFonts() {
    LogNewLine();
    Log("Unpack fonts to temp", false);
    LogNewLine();
    static constexpr std::string_view kFontsPrefix = "fonts\\";
    const std::string folder = FontsFolder();
    for (const std::string& name : skinArchive_.Names()) {
        if (name.compare(0, kFontsPrefix.size(), kFontsPrefix) != 0) continue;
        std::string target, error, bytes;
        if (!platform::CreateFolderPath(folder) ||
            !ResolveInside(folder, std::string_view(name).substr(kFontsPrefix.size()), target,
                           error)) {
            continue;
        }
        Log("  " + name + " to " + target);
        platform::CreateFolderPath(ExecutableFolder(target));
        if (!skinArchive_.Lookup(name, bytes) || !platform::WriteWholeFile(target, bytes)) continue;
        const bool registered = platform::RegisterPrivateFont(target);
        Log("  " + target + (registered ? " .. OK" : " .. Fail"));
        if (registered) fonts_.push_back(target);
    }
}

std::string CLogic::FontsFolder() const { return platform::UserTempDirectory() + "/LauncherFonts"; }

void CLogic::UninitFonts() {
    Log("Uninit fonts");
    for (const std::string& font : fonts_) {
        Log("  " + font + (platform::UnregisterPrivateFont(font) ? " .. OK" : " .. Fail"));
    }
    fonts_.clear();
    Log("Delete fonts from temp");
    platform::DeleteTree(FontsFolder());
}

std::vector<std::string> CLogic::RegisteredFolders() {
    installFolders_.Load();
    return {installFolders_.Slots().begin(), installFolders_.Slots().end()};
}

bool CLogic::init(const std::string& secondArgument) {
    settings::ReadInitKeys(settingsDoc_, skinDoc_, ReadPlaceholder(Placeholder::ServerUrl),
                           ReadPlaceholder(Placeholder::UpdatePath), settings_);
    installFolders_.Open(platform::Hive::LocalMachine, settings_.regPath);
    ReadRegistrySettings();
    Log("BaseURL : " + settings_.serverUrl);
    UnpackFonts();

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
    if (runMode_ == rmUnknown) return false;
    return languages_.SelectForRun(runMode_, ReadPlaceholder(Placeholder::Language),
                                   settings_.regPath,
                                   [this](std::string_view t, bool e) { Log(t, e); });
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
        FillLanguageBox();
        if (runMode_ == rmUninstaller) dialog_->EnableControl(kLanguage, false);
        dialog_->ShowControl(kLanguage, runMode_ == rmInstall);
        Log("Dialog skin controls .. OK");
        dialog_->SetNotify(this);

        const bool folderArgument = (runMode_ == rmUninstaller && (request_ == rcUninstallFrom ||
                                                                   request_ == rcUninstallGuest)) ||
                                    runMode_ == rmSetLongName;
        ShowInstallFolder(folderArgument);
        ShowStatusPage(runMode_ == rmSetLongName ? kPhaseUpdating : kPhaseInitializing);
        dialog_->Show();

        if (WriteRightsCheck()) StartWork();

        Log("Msg cycle - start");
        RunMessageLoop();
        Log("Msg cycle - finish");
        DropPendingMessages();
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

void CLogic::StartWork() {
    if (runMode_ != rmDownload && runMode_ != rmSetLongName && !ReplaceLoaderStep()) return;
    manifests_->SetInstallFolder(installFolder_);
    downloadPath_ = settings_.urlUpdate;
    if (needsNetwork_) StartNetwork();
    if (downloaderReady_) {
        RequestManifest();
        if (runMode_ == rmInstall && !settings_.singlePageMode) RequestLicense();
    } else if (needsNetwork_) {
        ShowMessage(String(kStringNoTransport), 1, 0);
    }
}

void CLogic::StopWorkers() {
    if (checker_) {
        checker_->RequestStop();
        checker_->Wait(kWorkerStopMs);
    }
    if (unpacker_) {
        unpacker_->Stop();
        unpacker_->Wait(kWorkerStopMs);
    }
}

std::string CLogic::String(int id) const { return languages_.String(id); }

void CLogic::uninit() {
    LogNewLine();
    Log("--- Start Uninit ---");
    LogNewLine();
    if (runMode_ == rmDownload) Log("Send finish to client");
    if (portable_ && runMode_ == rmUninstaller) {
        Log("Stop uninstaller thread");
    } else {
        Log("Stop checker & unpaker threads");
        StopWorkers();
    }
    StopNetwork();
    LogNewLine();
    UninitFonts();
    LogNewLine();
    Log("--- Uninit finished ---");
    LogNewLine();
    languages_.Clear();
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
        DoMessageAction(MessageBoxAction(messageKind_, button, runMode_, settings_.singlePageMode));
        return;
    }
    if (controlId == kLaunch) {
        OnLaunchClicked();
        return;
    }
    if (controlId == kClose || controlId == kCloseUninstall) Quit();
}

void CLogic::OnCBNSelChange(int controlId) {
    Log("CLogic::OnCBNSelChange: ", false);
    if (controlId != kLanguage) return;
    Log("ID_CMB_LANGUAGE");
    const int selected = dialog_ ? dialog_->SelectedItem(kLanguage) : -1;
    if (selected < 0 || !languages_.SelectIndex(selected)) return;
    RefreshTexts();
    if (!settings_.singlePageMode) RequestLicense();
}

void CLogic::FillLanguageBox() {
    if (dialog_->ComboCount(kLanguage) > 0) return;
    const auto& list = languages_.List();
    for (const LanguageInfo& language : list)
        dialog_->ComboAdd(kLanguage, language.longName, language.icon);
    if (languages_.CurrentIndex() >= 0) dialog_->ComboSelect(kLanguage, languages_.CurrentIndex());
}

void CLogic::RefreshTexts() {
    if (!dialog_) return;
    for (const auto& [controlId, pieces] : bindings_) {
        dialog_->SetControlText(controlId, RenderText(pieces));
    }
}

void CLogic::BindText(int controlId, std::vector<TextPiece> pieces) {
    if (pieces.empty() || pieces.size() > 3) return;
    if (dialog_) dialog_->SetControlText(controlId, RenderText(pieces));
    bindings_[controlId] = std::move(pieces);
}

std::string CLogic::RenderText(const std::vector<TextPiece>& pieces) const {
    if (pieces.empty()) return {};
    const TextPiece& format = pieces.front();
    const std::string text =
        format.kind == TextPiece::kString ? String(format.stringId) : format.text;
    std::vector<FormatArg> args;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        switch (pieces[i].kind) {
            case TextPiece::kFloat:
                args.emplace_back(pieces[i].number);
                break;
            case TextPiece::kInt:
                args.emplace_back(pieces[i].integer);
                break;
            case TextPiece::kString:
                args.emplace_back(String(pieces[i].stringId));
                break;
            case TextPiece::kLiteral:
                args.emplace_back(pieces[i].text);
                break;
        }
    }
    return FormatText(text, args);
}

void CLogic::DoMessageAction(MessageAction action) {
    switch (action) {
        case MessageAction::Quit:
        case MessageAction::CancelAssistantThenQuit:
            Quit();
            break;
        case MessageAction::PreviousStep:
        case MessageAction::ResetSinglePage:
            ShowStep(previousStep_);
            break;
        case MessageAction::RetryManifest:
            ShowStep(previousStep_);
            attempts_ = 1;
            RetryManifest();
            break;
        case MessageAction::ContinueDownload:
            ShowStep(previousStep_);
            attempts_ = 1;
            ContinueDownload();
            break;
        case MessageAction::ShowStep2:
            ShowStep(2);
            break;
        case MessageAction::ShowCorruptedMessage:
            ShowMessage(String(kStringClientCorrupted), 1, 0);
            break;
        case MessageAction::RetryLicense:
            RequestLicense();
            break;
        case MessageAction::RestartAssistant:
        case MessageAction::None:
            break;
    }
}

platform::LRESULT CLogic::OnUserMessage(platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
    if (quitting_) {
        // A finished request travels with its message; nobody takes it once quitting.
        if (message == msg::kDownloaderComplete) {
            delete reinterpret_cast<NetEx::IRequestHttx*>(lParam);
        }
        return 0;
    }
    if (message == platform::WM_TIMER) return OnTimer(wParam);
    const auto it = handlers_.find(message);
    if (it == handlers_.end() || !it->second) return 0;
    return it->second(wParam, lParam);
}

void CLogic::SetMessageHandler(platform::UINT message, MessageHandler handler) {
    handlers_[message] = std::move(handler);
}

void CLogic::SetLog(CLogImplW* log) {
    std::lock_guard lock(logMutex_);
    log_ = log;
    if (!log_) return;
    for (const auto& [text, lineEnd] : pendingLog_) log_->Write(text, lineEnd);
    pendingLog_.clear();
}

void CLogic::Log(std::string_view text, bool lineEnd) {
    std::lock_guard lock(logMutex_);
    if (log_) {
        log_->Write(text, lineEnd);
    } else {
        pendingLog_.emplace_back(std::string(text), lineEnd);
    }
}

void CLogic::LogFromWorker(std::string_view line) { Log(line); }

void CLogic::LogNewLine() {
    std::lock_guard lock(logMutex_);
    if (log_) {
        log_->WriteNewLines(1);
    } else {
        pendingLog_.emplace_back(std::string(), true);
    }
}

void CLogic::ShowStep(int step) {
    currentStep_ = step;
    if (dialog_) dialog_->ShowStep(step, sizeVariant_);
}

void CLogic::ShowStatusPage(int phase) {
    struct PhaseText {
        int phase;
        int headline;
        bool cancel;
    };
    static constexpr PhaseText kPhases[] = {{1, 73, false}, {2, 74, true}, {3, 71, true},
                                            {4, 62, true},  {5, 66, true}, {6, 77, true},
                                            {7, 76, false}};
    PhaseText text{phase, 74, true};
    for (const PhaseText& p : kPhases) {
        if (p.phase == phase) text = p;
    }
    statusPhase_ = phase;
    BindText(kFirstpageInfo, {TextPiece::String(kStringPleaseWait)});
    BindText(settings_.singlePageMode ? kSingleInstallTextProgressInfo : kHeadlineFirstpageInfo,
             {TextPiece::String(text.headline)});
    if (!settings_.singlePageMode && dialog_) dialog_->ShowControl(kCancelFirstpage, text.cancel);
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
    languages_.SaveChoice(runMode_, settings_.regPath);
    Log("PostQuitMessage(0)");
    platform::PostQuitMessage(0);
    loopEnd_ = true;
}
