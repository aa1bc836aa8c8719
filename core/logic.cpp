/*
 * Drives one launcher run on the dialog thread. preinit loads the settings, skin and languages;
 * init reads the remaining settings and decides the run mode and language; run builds the skinned
 * dialog, starts the work and spins the message loop; uninit stops the workers and the network.
 * Messages posted by workers and helpers come back through the dialog to OnUserMessage, which
 * dispatches them to the handlers the constructor registers in handlers_. Quit sets quitting_,
 * which stops both the loop and the handlers, and stores the language choice. Environment hooks
 * left empty are filled with platform defaults, so the rest of the code calls them unchecked.
 */
#include "core/logic.h"

#include <exception>

#include "common/messages.h"
#include "core/resources.h"
#include "core/settings_loader.h"
#include "core/skinned_dialog.h"
#include "core/string_ids.h"
#include "image/file_version.h"
#include "image/placeholders.h"
#include "netex/net_transport.h"
#include "platform/disk_space.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sysroot.h"
#include "platform/text.h"
#include "platform/window.h"
#include "skin/control_factory.h"
#include "skin/control_ids.h"
#include "skin/system_text_renderer.h"

namespace {

// The controls every skin must provide: message box, terms, results and folder lists, download
// texts and bar, and the message-box buttons.
constexpr int kRequiredControls[] = {kMblistbox,    kTerms,        kErrors,           kFolder,
                                     kDownloadInfo, kProgressInfo, kDownloadProgress, kMboxYes,
                                     kMboxNo,       kMboxOk,       kMboxRetry,        kMboxCancel};

constexpr std::size_t kMaxThemeNameLength = 50;
constexpr int kIconResource = 101;

constexpr std::uint32_t kWorkerStopMs = 1000;

}  // namespace

CLogic::CLogic(LogicEnvironment environment)
    : env_(std::move(environment)), wizard_(languages_, log_.Sink()) {
    // Empty hooks fall back to the real dialog factory, file check and disk-space query.
    if (!env_.makeDialog) env_.makeDialog = DefaultDialogFactory();
    if (!env_.fileExists)
        env_.fileExists = [](const std::string& p) { return platform::PathExists(p); };
    if (!env_.freeDiskSpace) env_.freeDiskSpace = platform::FreeDiskSpace;
    // Each message id has one handler slot in handlers_, and a second registration for the same id
    // replaces the first.
    SetMessageHandler(msg::kClientStarted,
                      [this](platform::WPARAM w, platform::LPARAM) { return OnClientStarted(w); });
    SetMessageHandler(msg::kClientStartFailed,
                      [this](platform::WPARAM, platform::LPARAM) { return OnClientStartFailed(); });
    SetMessageHandler(msg::kCheckFinished,
                      [this](platform::WPARAM, platform::LPARAM l) { return OnCheckFinished(l); });
    SetMessageHandler(msg::kUnpackFinished,
                      [this](platform::WPARAM, platform::LPARAM l) { return OnUnpackFinished(l); });
    // Unpack progress goes straight to the display, while downloader progress passes through
    // OnProgress as an in-flight amount.
    SetMessageHandler(msg::kUnpackProgress, [this](platform::WPARAM, platform::LPARAM l) {
        UpdateProgressDisplay(static_cast<std::int64_t>(l));
        return 0;
    });
    SetMessageHandler(msg::kDownloaderProgress, [this](platform::WPARAM, platform::LPARAM l) {
        OnProgress(static_cast<std::int64_t>(l), ProgressKind::InFlight);
        return 0;
    });
    SetMessageHandler(msg::kDownloadTask, [this](platform::WPARAM w, platform::LPARAM l) {
        return OnDownloadTask(w, l);
    });
    SetMessageHandler(msg::kAssistantInit, [this](platform::WPARAM w, platform::LPARAM l) {
        return OnAssistantInit(w, l);
    });
    SetMessageHandler(msg::kAssistantResult, [this](platform::WPARAM w, platform::LPARAM l) {
        return OnAssistantResult(w, l);
    });
    SetMessageHandler(msg::kUninstallProgress, [this](platform::WPARAM, platform::LPARAM l) {
        return OnUninstallProgress(l);
    });
    SetMessageHandler(msg::kSilentOff, [this](platform::WPARAM, platform::LPARAM) {
        SetSilentDownload(false);
        return 0;
    });
    SetMessageHandler(msg::kSilentQuery, [this](platform::WPARAM, platform::LPARAM) {
        return AnswerSilentDownload();
    });
    SetMessageHandler(msg::kSilentShowDialog, [this](platform::WPARAM, platform::LPARAM) {
        ShowTrayIcon(false);
        ShowDialogWindow(true);
        return 0;
    });
    SetMessageHandler(msg::kTrayNotify,
                      [this](platform::WPARAM, platform::LPARAM l) { return OnTrayNotify(l); });
    SetMessageHandler(msg::kUninstallResult, [this](platform::WPARAM, platform::LPARAM l) {
        ShowUninstallResult(l == 0);
        return 0;
    });
    SetMessageHandler(msg::kAssistantStartFailed,
                      [this](platform::WPARAM, platform::LPARAM) { return OnAssistantNotAdmin(); });
    // The default way to start the assistant is an elevated spawn in the given working directory.
    // env_.spawnAssistant is filled in here, before it is handed to the client below.
    if (!env_.spawnAssistant) {
        env_.spawnAssistant = [](const std::string& exe, const std::string& commandLine,
                                 const std::string& workingDirectory, std::string& failure) {
            platform::SpawnOptions options;
            options.workingDirectory = workingDirectory;
            return platform::SpawnElevated(exe, commandLine, options, &failure);
        };
    }
    assistant_.client = std::make_unique<CAssistantClient>(
        [this](std::string_view text, bool lineEnd) { Log(text, lineEnd); }, env_.spawnAssistant);
}

CLogic::~CLogic() {
    // The log may be gone already; what is said from here on is not written.
    log_.Attach(nullptr);
    ReleaseClientWatcher();
    StopWorkers();
    StopNetwork();
}

std::string CLogic::ExecutablePath() const {
    // An empty executablePath in the environment means the process's own path.
    return env_.executablePath.empty() ? platform::OwnExecutablePath() : env_.executablePath;
}

bool CLogic::preinit() {
    // Each step can fail preinit, in this order: settings, preinit keys, a skin for the preferred
    // theme, the language list, then the skin itself.
    if (!assets_.LoadSettings()) return false;
    if (!settings::ReadPreinitKeys(assets_.Settings(), settings_)) return false;

    // ChooseSkin picks the skin file from the settings' themes, using the preferred theme name
    // stored under the current user's regPath\Themes key, value Theme.
    const std::vector<settings::Theme> themes = settings::Themes(assets_.Settings());
    // The preferred theme is read into a 50-character buffer: only its start is seen.
    const std::string preferred = platform::TruncateUtf16(
        platform::registry::GetString(platform::Hive::CurrentUser, settings_.regPath + "\\Themes",
                                      "Theme")
            .value_or(""),
        kMaxThemeNameLength);
    const std::string skinFile = settings::ChooseSkin(themes, preferred);
    // An empty skin file means no theme could be chosen, and preinit stops here.
    if (skinFile.empty()) return false;

    // Archive members come from the loaded assets, and LoadList reads every language table through
    // this lookup.
    const auto extract = [this](const std::string& member, std::string& bytes) {
        return assets_.Lookup(member, bytes);
    };
    if (!languages_.LoadList(assets_.Settings(), extract, log_.Sink())) {
        languages_.Clear();
        return false;
    }
    return assets_.LoadSkin(skinFile);
}

DialogFactory CLogic::DefaultDialogFactory() {
    // The factory is built in the constructor but reads the current language only when it is
    // called, so the dialog's images follow the language init chose. When no code is current yet,
    // the image prefix is empty.
    return [this] {
        SkinnedDialogSetup setup;
        setup.description = assets_.Skin();
        // Images of the current language's folder come first.
        const std::string& language = languages_.CurrentCode();
        setup.images = {&assets_.SkinArchive(), language.empty() ? "" : language + "\\"};
        setup.makeControl = env_.makeControl ? env_.makeControl : skin::MakeSkinControl;
        setup.makeTextRenderer = env_.makeTextRenderer;
        // Without a renderer from the environment, the system renderer is used and its notes go to
        // the log.
        if (!setup.makeTextRenderer) {
            setup.makeTextRenderer = [this]() -> std::unique_ptr<skin::TextRenderer> {
                return std::make_unique<skin::SystemTextRenderer>(
                    [this](const std::string& note) { log_.Write(note); });
            };
        }
        setup.languageString = [this](int id) { return String(id); };
        setup.iconPng = std::string(FindResource("ICON", kIconResource));
        return std::make_unique<CSkinnedDialog>(std::move(setup));
    };
}

void CLogic::ReadRegistrySettings() {
    // The debug switch lives beside the product's key: regPath up to its last backslash.
    const auto slash = settings_.regPath.rfind('\\');
    // Example: regPath A\B\C gives A\B. A regPath with no backslash, or with one only at the
    // start, is used whole.
    const std::string parent = (slash == std::string::npos || slash == 0)
                                   ? settings_.regPath
                                   : settings_.regPath.substr(0, slash);
    // Any non-zero DWORD turns debug mode on, and a missing value reads as 0.
    settings_.debugMode =
        platform::registry::GetDword(platform::Hive::CurrentUser, parent, "MirevoDebugMode")
            .value_or(0) != 0;
}

std::vector<std::string> CLogic::RegisteredFolders() {
    // Reloads the machine's registered folders on every call and copies the slots, so the result
    // reflects the registry at the time of the call.
    install_.registeredFolders.Load();
    return {install_.registeredFolders.Slots().begin(), install_.registeredFolders.Slots().end()};
}

bool CLogic::init(const std::string& secondArgument) {
    // Placeholder values for the server URL and the update path go into the settings here, and
    // each value the settings refused is logged on its own line.
    settings::ReadInitKeys(assets_.Settings(), assets_.Skin(),
                           ReadPlaceholder(Placeholder::ServerUrl),
                           ReadPlaceholder(Placeholder::UpdatePath), settings_);
    for (const std::string& refused : settings_.refusedValues) Log(refused);
    // The folder list is opened on the machine hive before RegisteredFolders loads it for the
    // run-mode decision below.
    install_.registeredFolders.Open(platform::Hive::LocalMachine, settings_.regPath);
    ReadRegistrySettings();
    Log("BaseURL : " + settings_.serverUrl);
    assets_.UnpackFonts(log_.Sink());

    const ArgumentState args = InterpretArguments(run_.request, secondArgument);
    run_.commandArgument = args.commandArgument;
    // A non-empty folder from the arguments replaces the one already in run_; an empty one keeps
    // it.
    if (!args.installFolder.empty()) run_.installFolder = args.installFolder;
    run_.requesterWindow = args.requesterWindow;

    RunModeInput input;
    input.request = run_.request;
    input.executablePath = ExecutablePath();
    input.installFolder = run_.installFolder;
    input.registeredFolders = RegisteredFolders();
    input.fileExists = env_.fileExists;
    input.fast = run_.fast;
    const RunModeDecision decision = DecideRunMode(input, log_.Sink());
    run_.mode = decision.mode;
    run_.portable = decision.portable;
    run_.needsNetwork = decision.needsNetwork;
    run_.fast = decision.fast;
    run_.sizeVariant = decision.sizeVariant;
    // rmUnknown ends init before any language is chosen or stored.
    if (run_.mode == rmUnknown) return false;
    // Selection comes last because it depends on the decided mode: it decides
    // placeholder-versus-stored priority and whether the code is written back.
    return languages_.SelectForRun(run_.mode, ReadPlaceholder(Placeholder::Language),
                                   settings_.regPath, log_.Sink());
}

void CLogic::CheckSkinControls() {
    // Controls are checked in kRequiredControls order, and the first missing one throws. Only the
    // first four have their own text; the rest share one. run catches the throw and logs it.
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
    // From here on the settings stay as loaded; what the player chooses is the install flow's.
    install_.choices = Choices::From(settings_);
    try {
        DecideSilentDownloadMode();
        // sdmExit ends the run before any dialog exists, and this still counts as success.
        if (run_.silentMode == sdmExit) {
            Log("run(): SilentDownloadMode == sdmExit");
            return true;
        }
        // A running game comes to the front instead of a second installation starting beside
        // it. In the full silent mode only the installer looks: an update in place starts (or
        // finds) the client itself once it is done.
        const RunMode mode = run_.mode;
        if (!settings_.multiRun && !settings_.debugMode && mode != rmDownload &&
            (run_.silentMode != sdmFull || mode == rmInstall)) {
            const platform::HWND client = FindClientWindow();
            // When a client window is found, it is brought forward and run returns without making
            // a dialog.
            if (client != 0) {
                ActivateClientWindow(client);
                // A silent launcher without an icon would leave the player no way back to it.
                if (run_.silentMode == sdmRun && silent_.decision.otherWithoutIcon) {
                    ShowWindowsOfLauncher(silent_.decision.otherProcess, log_.Sink());
                }
                return true;
            }
        }

        // A configured taskbar caption takes precedence over the language's dialog title string.
        const std::string title =
            settings_.taskbarCaption.empty() ? String(str::kDialogTitle) : settings_.taskbarCaption;
        // The dialog is made only now, after init chose the language, so the factory's image
        // prefix and strings use that language.
        dialog_ = env_.makeDialog();
        dialog_->SetUserMessageHandler(
            [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                return OnUserMessage(m, w, l);
            });
        Log("Set dialog title: ", false);
        Log(title);

        // Failures from here on throw LauncherTextError. The catch below logs the text, detaches
        // the wizard and destroys the dialog.
        if (!dialog_->Create(title)) throw LauncherTextError{"Unable create dialog"};
        dialog_->SetFullName(settings_.fullName);
        if (settings_.debugMode) {
            dialog_->SetVersionCaption("v" + FormatFileVersion(OwnFileVersion()));
        }
        if (!settings_.pageNumeration) dialog_->ShowStepCounter(false);
        Log("Dialog successfully created");

        // Required controls are checked before the wizard attaches to them.
        CheckSkinControls();
        WizardSetup setup;
        setup.mode = mode;
        setup.sizeVariant = run_.sizeVariant;
        setup.singlePage = settings_.singlePageMode;
        setup.skipIconsPage = settings_.skipIconsPage;
        setup.pageNumeration = settings_.pageNumeration;
        setup.backNextArrows = settings_.backNextArrowsInText;
        setup.messageLineLength = settings_.mbLineLength;
        wizard_.Attach(dialog_.get(), setup);
        InitControlTexts();
        // The language box is visible only for installs and is disabled for the uninstaller.
        if (mode == rmUninstaller) dialog_->EnableControl(kLanguage, false);
        dialog_->ShowControl(kLanguage, mode == rmInstall);
        Log("Dialog skin controls .. OK");
        dialog_->SetNotify(this);

        // The command-line folder is shown as given when uninstalling from a folder, uninstalling
        // as guest, or running the renaming copy.
        const bool folderArgument = (mode == rmUninstaller && (run_.request == rcUninstallFrom ||
                                                               run_.request == rcUninstallGuest)) ||
                                    mode == rmSetLongName;
        ShowInstallFolder(folderArgument);
        ShowStatusPage(mode == rmSetLongName ? StatusPhase::Updating : StatusPhase::Initializing);
        dialog_->Show();
        silent_.SetFlag(&SilentSession::dialogVisible, true, "dialog visible");

        // Work starts only when the write-rights check passes, but the message loop runs either
        // way.
        if (WriteRightsCheck()) StartWork();

        Log("Msg cycle - start");
        RunMessageLoop();
        Log("Msg cycle - finish");
        DropPendingMessages();
        wizard_.Detach();
        dialog_->Destroy();
        return true;
    } catch (const LauncherTextError& e) {
        Log("run(): ", false);
        Log(e.text);
    } catch (const std::exception& e) {
        Log("run(): ", false);
        Log(e.what());
    }
    // Requests in flight may still finish into the dialog's queue, which dies with it.
    DropPendingMessages();
    wizard_.Detach();
    if (dialog_) dialog_->Destroy();
    return false;
}

void CLogic::RunMessageLoop() {
    platform::Message message;
    // The loop ends on a quit message or once quitting_ is set. Tray commands are consumed by
    // OnTrayCommand and never dispatched.
    while (!quitting_ && platform::GetMessage(message)) {
        if (!quitting_ && OnTrayCommand(message)) continue;
        platform::DispatchMessage(message);
    }
}

void CLogic::StartWork() {
    if (run_.mode == rmSetLongName) {
        // The renaming copy: the assistant moves the folder, the copy then restarts from there.
        Log("Process SetLongName Started", false);
        StartAssistantCommand(assistant::eLauncherCmd_SetLongName);
        return;
    }
    // Every mode except download replaces the loader first, and a false result starts nothing
    // else.
    if (run_.mode != rmDownload && !ReplaceLoaderStep()) return;
    if (run_.mode == rmUninstaller) {
        StartUninstaller();
        return;
    }
    // The install folder and download path are set before any manifest request is made.
    update_.manifests->SetInstallFolder(run_.installFolder);
    update_.downloads.SetDownloadPath(settings_.urlUpdate);
    if (run_.needsNetwork) StartNetwork();
    // The manifest is requested only when the server session is ready, and installs with separate
    // pages also fetch the license now. A run that needs the network but has no ready server gets
    // a fatal no-transport message.
    if (server_.Is(ServerSession::Phase::Ready)) {
        RequestManifest();
        if (run_.mode == rmInstall && !settings_.singlePageMode) RequestLicense();
    } else if (run_.needsNetwork) {
        ShowStringMessage(str::kNoTransport, MessageKind::Fatal, MessageButtons::Ok);
    }
}

void CLogic::StopWorkers() {
    // The checker is asked to stop and waited on for at most kWorkerStopMs (1000 ms), and the
    // downloads get the same bound.
    if (update_.checker) {
        update_.checker->RequestStop();
        update_.checker->Wait(kWorkerStopMs);
    }
    update_.downloads.Stop(kWorkerStopMs);
}

void CLogic::uninit() {
    LogNewLine();
    Log("--- Start Uninit ---");
    LogNewLine();
    // A download run posts a finishing notice to the window that requested it.
    if (run_.mode == rmDownload) {
        Log("Send finish to client");
        platform::PostMessage(run_.requesterWindow, msg::kDownloadResult, 0, LC_LAUNCHER_FINISHING);
    }
    // A portable uninstaller has its own thread to stop; every other run stops the checker and
    // unpacker.
    if (run_.portable && run_.mode == rmUninstaller) {
        Log("Stop uninstaller thread");
        StopUninstallerThread();
    } else {
        // "unpaker" is the log's own spelling; readers of the log search for it as it is.
        Log("Stop checker & unpaker threads");
        StopWorkers();
    }
    StopNetwork();
    silent_.tray.reset();
    DeleteAssistantFromTemp();
    LogNewLine();
    assets_.UninitFonts(log_.Sink());
    LogNewLine();
    Log("--- Uninit finished ---");
    LogNewLine();
    // Languages are cleared last, after the final log lines, so String() is empty from here on.
    languages_.Clear();
}

// Returns 0 when no dialog exists.
platform::HWND CLogic::DialogWindow() const { return dialog_ ? dialog_->Window() : 0; }

void CLogic::ShowInstallFolder(bool withArgument) {
    std::string& folder = run_.installFolder;
    // There are three cases. A command-line folder is shown as given. An empty folder is filled
    // from the executable's folder for non-install modes, or for installs from the first
    // registered slot longer than three UTF-16 units, falling back to the machine's /opt path plus
    // the full name. Any other preset folder is only recorded as chosen, and the control is left
    // untouched.
    if (withArgument && !folder.empty()) {
        // The folder given on the command line is shown as it is.
    } else if (folder.empty()) {
        if (run_.mode != rmInstall) {
            folder = ExecutableFolder(ExecutablePath());
        } else {
            for (const std::string& registered : RegisteredFolders()) {
                // Example: a three-unit slot is skipped, and a four-unit one is taken.
                if (platform::Utf16Length(registered) > 3) {
                    folder = registered;
                    break;
                }
            }
            if (folder.empty() && !settings_.fullName.empty()) {
                folder = platform::MachinePath("/opt") + "/" + settings_.fullName;
            }
        }
    } else {
        run_.chosenFolder = folder;
        return;
    }
    // Single-page mode shows the folder in its own text control.
    const int target = settings_.singlePageMode ? kSingleInstallTextFolder : kFolder;
    dialog_->SetControlText(target, folder);
    run_.chosenFolder = folder;
}

void CLogic::OnCBNSelChange(int controlId) {
    Log("CLogic::OnCBNSelChange: ", false);
    if (controlId != kLanguage) return;
    Log("ID_CMB_LANGUAGE");
    // The combo index can be passed straight to SelectIndex because FillLanguageBox adds the list
    // in order, which is also table order. An empty or out-of-range selection changes nothing.
    const int selected = dialog_ ? dialog_->SelectedItem(kLanguage) : -1;
    if (selected < 0 || !languages_.SelectIndex(selected)) return;
    wizard_.RefreshTexts();
    // With separate pages, the license is requested again after the language switch.
    if (!settings_.singlePageMode) RequestLicense();
}

void CLogic::FillLanguageBox() {
    // The box is filled only once; later calls keep the existing items and selection.
    if (dialog_->ComboCount(kLanguage) > 0) return;
    const auto& list = languages_.List();
    for (const LanguageInfo& language : list)
        dialog_->ComboAdd(kLanguage, language.longName, language.icon);
    if (languages_.CurrentIndex() >= 0) dialog_->ComboSelect(kLanguage, languages_.CurrentIndex());
}

void CLogic::DoMessageAction(MessageAction action) {
    switch (action) {
        case MessageAction::Quit:
            Quit();
            break;
        case MessageAction::CancelAssistantThenQuit:
            SendCancelToAssistant();
            Quit();
            break;
        case MessageAction::PreviousStep:
            wizard_.ShowPreviousStep();
            break;
        case MessageAction::ResetSinglePage:
            wizard_.ResetSinglePage();
            wizard_.ShowPreviousStep();
            break;
        // Retrying goes back a step and resets the attempt count to 1 before asking again.
        case MessageAction::RetryManifest:
            wizard_.ShowPreviousStep();
            update_.downloads.SetAttempts(1);
            RetryManifest();
            break;
        case MessageAction::ContinueDownload:
            wizard_.ShowPreviousStep();
            update_.downloads.SetAttempts(1);
            FollowDownload(update_.downloads.Continue());
            break;
        case MessageAction::ShowStep2:
            ShowStep(step::kDestination);
            break;
        case MessageAction::ShowCorruptedMessage:
            ShowStringMessage(str::kClientCorrupted, MessageKind::Fatal, MessageButtons::Ok);
            break;
        case MessageAction::RetryLicense:
            RequestLicense();
            break;
        case MessageAction::RestartAssistant:
            StartAssistantCommand(assistant_.command);
            break;
        case MessageAction::None:
            break;
    }
}

platform::LRESULT CLogic::OnUserMessage(platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
    // Once quitting, every message is answered with 0 and no action. Timers go to OnTimer, and
    // unregistered or empty handlers also yield 0.
    if (quitting_) return 0;
    if (message == platform::WM_TIMER) return OnTimer(wParam);
    const auto it = handlers_.find(message);
    if (it == handlers_.end() || !it->second) return 0;
    return it->second(wParam, lParam);
}

void CLogic::SetMessageHandler(platform::UINT message, MessageHandler handler) {
    handlers_[message] = std::move(handler);
}

void CLogic::Quit() {
    // quitting_ is set first, so the loop and OnUserMessage ignore anything posted meanwhile; the
    // language choice is saved before the quit is posted.
    quitting_ = true;
    languages_.SaveChoice(run_.mode, settings_.regPath);
    Log("PostQuitMessage(0)");
    platform::PostQuitMessage(0);
    ShowTrayIcon(false);
}
