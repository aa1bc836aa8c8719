// CLogic: the launcher's controller. One object per run, created by the entry routine; decides
// the run mode, routes the user's clicks, the server's replies and the workers' reports to the
// pieces that own the work (the wizard's pages, the installation check, the download
// orchestration, the client start) and owns the dialog. Lives on the dialog thread; other threads
// reach it only by posting messages to its dialog.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>

#include "assistant/protocol.h"
#include "common/log_sink.h"
#include "core/assistant_client.h"
#include "core/assistant_session.h"
#include "core/built_in_assets.h"
#include "core/client_launch.h"
#include "core/client_requests_flow.h"
#include "core/command_line.h"
#include "core/dialog.h"
#include "core/install_flow.h"
#include "core/languages.h"
#include "core/log_relay.h"
#include "core/message_box.h"
#include "core/run_mode.h"
#include "core/server_session.h"
#include "core/settings.h"
#include "core/silent_session.h"
#include "core/uninstall_flow.h"
#include "core/update_flow.h"
#include "core/wizard.h"
#include "platform/message_queue.h"
#include "platform/types.h"
#include "skin/skin_form.h"
#include "skin/text.h"
#include "update/app_info.h"
#include "update/checker_thread.h"
#include "update/download_orchestrator.h"
#include "update/downloader.h"
#include "update/manifest.h"
#include "update/release_signature.h"

class CLogImplW;
namespace NetEx {
class CNetTransport;
}

// Thrown by init and run with a text that is shown to the user verbatim.
struct LauncherTextError {
    std::string text;
};

// Where the controller finds the facts of its surroundings; tests replace them.
struct LogicEnvironment {
    std::string executablePath;  // empty: the running executable
    DialogFactory makeDialog;    // empty: DefaultDialogFactory()
    // What the skinned dialog makes its controls and draws its text with.
    skin::ControlFactory makeControl;
    std::function<std::unique_ptr<skin::TextRenderer>()> makeTextRenderer;
    std::function<bool(const std::string&)> fileExists;  // empty: the file system
    // Free bytes on the disk of a folder; empty: the file system.
    std::function<bool(const std::string& folder, std::uint64_t& bytes)> freeDiskSpace;
    std::string serverListUrl;  // where the server list is published; empty: the build's own
    // Bytes of a package asked for in one range request (the next request continues where the
    // stored bytes end); bounds the memory a download holds.
    std::int32_t rangeRequestBytes = 32 << 20;
    // Downloaded bytes held in memory before they go to their temporary files.
    std::size_t storeSpillBound = TempFileStore::kDefaultSpillBound;
    std::uint32_t retryDelayMs = 1000;  // the continue-download and retry-manifest timers
    // Starts the elevated assistant; empty: directly when root, otherwise through pkexec.
    CAssistantClient::SpawnFn spawnAssistant;
};

class CLogic : public IDownloaderNotify, public ISkinFormNotify {
public:
    using MessageHandler = std::function<platform::LRESULT(platform::WPARAM, platform::LPARAM)>;

    explicit CLogic(LogicEnvironment environment = {});
    ~CLogic() override;
    CLogic(const CLogic&) = delete;
    CLogic& operator=(const CLogic&) = delete;

    // The four phases, called in this order by the entry routine.
    virtual bool preinit();
    virtual bool init(const std::string& secondArgument);  // may throw LauncherTextError
    virtual bool run();
    virtual void uninit();

    // Inputs set by the entry routine before init.
    void SetRequest(RequestCode request) { run_.request = request; }
    void SetUninstallArgument(std::string argument) {
        run_.uninstallArgument = std::move(argument);
    }
    void SetFast(bool fast) { run_.fast = fast; }
    void SetRestart(bool restart) { run_.restart = restart; }
    // Attaches the main log; lines logged before (during preinit) are written to it now.
    void SetLog(CLogImplW* log) { log_.Attach(log); }
    platform::NamedMutex& InstanceMutex() { return uninstall_.instanceMutex; }

    // ISkinFormNotify
    void OnBtnClicked(int controlId) override;
    void OnCBNSelChange(int controlId) override;

    // IDownloaderNotify (dialog thread)
    void OnLicenseReceived(const CBuffer& body) override;
    void OnManifestReceived(const CBuffer& body) override;
    void OnSignatureReceived(const CBuffer& body) override;
    void filePartReceived(const CBuffer& body, PartKind kind) override;
    void OnFileReceived() override;
    void OnProgress(std::int64_t bytes, ProgressKind kind) override;
    void OnQuitRequested() override;
    void OnNetworkError(int requestId, int errorCode, int httpStatus) override;

    // Private window messages of the dialog; ignored once quitting.
    platform::LRESULT OnUserMessage(platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
    // Routes a private message to a handler (replaces an earlier one).
    void SetMessageHandler(platform::UINT message, MessageHandler handler);

    // Services for the rest of the application.
    void Log(std::string_view text, bool lineEnd = true) { log_.Write(text, lineEnd); }
    void LogNewLine() { log_.NewLine(); }
    void ShowMessage(std::string_view text, MessageKind kind, MessageButtons buttons) {
        wizard_.ShowMessage(text, kind, buttons);
    }
    void ShowStatusPage(StatusPhase phase) { wizard_.ShowStatusPage(phase); }
    void ShowStep(int step) { wizard_.ShowStep(step); }
    void BindText(int controlId, std::vector<TextPiece> pieces) {
        wizard_.BindText(controlId, std::move(pieces));
    }
    void Quit();
    // Text of a language string; empty when the table has no such entry.
    std::string String(int id) const { return languages_.String(id); }
    CLanguages& Languages() { return languages_; }
    const Wizard& Pages() const { return wizard_; }

    // Client launch. RunClient starts the client through the watcher, or brings a running one
    // to the front; true.
    bool RunClient();
    // The first running client window that passes the identity test; 0 when none does.
    platform::HWND FindClientWindow();
    // Brings the window (searched first when 0) to the front.
    void ActivateClientWindow(platform::HWND window);
    std::string ClientExecutable() const;
    bool ClientProcessRunning() const;
    void TerminateClientProcesses() const;
    // Tests shorten the time a started client has to report that it is up.
    void SetClientStartTimeout(std::uint32_t ms) { update_.clientStartTimeoutMs = ms; }

    // Accessors.
    const LauncherSettings& Settings() const { return settings_; }
    // The settings as loaded; tests adjust them before run, which takes the player's choices from
    // them. The launcher itself never writes them after loading.
    LauncherSettings& MutableSettings() { return settings_; }
    // What the player chose (the icons, the server in use); taken from the settings by run.
    const Choices& PlayerChoices() const { return install_.choices; }
    // The flows' phases, for what follows them from outside (tests, the entry routine).
    UpdateFlow::Phase UpdatePhase() const { return update_.Get(); }
    ClientRequestsFlow::Phase RequestsPhase() const { return requests_.Get(); }
    AssistantSession::Phase AssistantPhase() const { return assistant_.Get(); }
    const RunState& State() const { return run_; }
    RunMode Mode() const { return run_.mode; }
    const std::string& InstallFolder() const { return run_.installFolder; }
    std::string TemporaryFolder() const { return TemporaryFolderOf(run_.installFolder); }
    std::string ExternalAppsFolder() const { return ExternalAppsFolderOf(run_.installFolder); }
    platform::HWND DialogWindow() const;
    bool Quitting() const { return quitting_; }

    // The elevated assistant (logic_assistant.cpp). StartAssistantCommand records the command as
    // pending, writes the assistant out, creates the pipe and starts it; true when it started
    // (otherwise the message box with Retry is shown).
    bool StartAssistantCommand(std::uint32_t command);
    // Asks a running assistant to stop its walks (before quitting).
    void SendCancelToAssistant();
    // Deletes the written assistant (when the launcher quits or restarts itself).
    void DeleteAssistantFromTemp();
    std::uint32_t PendingAssistantCommand() const { return assistant_.command; }

protected:
    // What follows a finished uninstall command: the result page (logic_uninstall.cpp).
    virtual void ContinueUninstall(bool success);
    // What follows a finished long-name change (restart from the new folder); quits by default.
    virtual void CompleteLongNameChange();
    // Start of work once the dialog is up (self-update, uninstall, network); grows with the
    // subsystems that do the work.
    virtual void StartWork();
    // The registered installation folders of this machine.
    virtual std::vector<std::string> RegisteredFolders();

private:
    void ReadRegistrySettings();
    void FillLanguageBox();

    // The wizard (logic_wizard.cpp).
    void InitControlTexts();
    bool Checked(int controlId) const;
    void OnCloseClicked();
    void OnCancelClicked();
    void OnNextIcons();
    void OnSinglePageInstall(bool uninstallerQuits);
    // What follows the last page of the wizard: the installation starts, or the update goes on.
    void InstallFromWizard();
    void NotAvailable(const std::string& what);
    void ChooseFolder();
    void OpenTermsLink();
    // The wizard goes on once the server information is ready.
    void ContinueWizard();
    // Asks the server for the terms in the current language.
    void RequestLicense();
    void ShowInstallFolder(bool withArgument);
    void CheckSkinControls();
    // The dialog the launcher shows when the environment names none.
    DialogFactory DefaultDialogFactory();
    void RunMessageLoop();
    void OnLaunchClicked();
    platform::LRESULT OnClientStarted(platform::WPARAM wParam);
    platform::LRESULT OnClientStartFailed();
    // Gives the watcher up without waiting (it only posts to the dialog, which may be gone).
    void ReleaseClientWatcher();
    void DoMessageAction(MessageAction action);
    std::string ExecutablePath() const;
    void ShowStringMessage(int stringId, MessageKind kind, MessageButtons buttons) {
        ShowMessage(String(stringId), kind, buttons);
    }

    platform::LRESULT OnTimer(platform::WPARAM id);
    void StopWorkers();

    // Network (logic_network.cpp).
    void StartNetwork();
    void StopNetwork();
    void DropPendingMessages();
    void RequestManifest();
    bool RetryManifest();
    void ShowAttempt(int attempts);

    // Release signatures (logic_signature.cpp).
    // Reads the keys this launcher accepts and logs once whether signatures are checked.
    void ReadReleaseKeys();
    bool SignaturesOn() const { return server_.SignaturesOn(); }
    void RequestSignature();
    // The manifest is refused: nothing is downloaded or run; the message names the reason.
    void RefuseRelease(const std::string& reason);
    // Whether the check's queue (or the launcher build) carries the digests a signed release
    // must give; refuses the release when not.
    bool DigestsPresent(const CheckResult& result);
    // The new manifest may be used: the installation check starts.
    void ManifestAccepted();

    // Installation check (logic_check.cpp).
    void StartCheck();
    platform::LRESULT OnCheckFinished(platform::LPARAM lParam);
    void OnServerInfoReady(const CheckResult& result);

    // Downloads (logic_download.cpp).
    // The checks before a download (digests, the silent decision, the shortcut refresh, which
    // may make the flow wait for the helper), then the download.
    void processStartDownload(const CheckResult& result);
    // The download itself, once nothing holds it any more.
    void StartDownload(const CheckResult& result);
    // Acts on what the download orchestration says comes next.
    void FollowDownload(DownloadStep step);
    platform::LRESULT OnUnpackFinished(platform::LPARAM lParam);
    void processAfterDownload();
    void RunExternalApplications();
    // The application list of the current install folder (read when the folder changed).
    CAppList& AppList();
    // Rewrites applist.dat from the manifest's applications: only the internal ones when the
    // downloads start, with the chosen external ones once they ran.
    void UpdateAppList(bool internalOnly);
    void UpdateProgressDisplay(std::int64_t unpacked);

    // Client download requests (logic_requests.cpp).
    // Opens the requesting client's pipe and tells the client that tasks may come (the first
    // time); once connected, the check of the current task goes on as after the shortcuts page.
    void ConnectRequester();
    // Message 2574 from the client (a task of `size` bytes, or nothing more when size <= 0) or
    // from the controller itself (the queue changed).
    platform::LRESULT OnDownloadTask(platform::WPARAM id, platform::LPARAM size);
    // Reads the announced bytes from the pipe into `bytes`; false with the reason when they are
    // refused or do not arrive in time.
    bool ReadTaskBytes(platform::LPARAM size, std::string& bytes, std::string& reason);
    // The check of the head task starts (download-only set-up).
    void StartNextTask();
    // The head task is downloaded and unpacked: its names are recorded, the client is told.
    void CompleteClientTask();
    void ShowWaitingForClient();
    // The watch of the client served: it ends the launcher once the client's window is gone.
    void OnRequesterWatchTimer();
    // Posts "the queue changed" (2574 with 0, 0) to the own dialog: the next task starts, or the
    // launcher ends.
    void PostQueueChanged();

    // Elevated assistant (logic_assistant.cpp).
    bool FillAssistantData(assistant::AssistantData& data,
                           std::vector<assistant::IconEntry>& entries);
    bool SendDataToAssistant();
    // The bar of the step that shows the assistant's progress.
    int ProgressBar() const;
    platform::LRESULT OnAssistantInit(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnAssistantResult(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnAssistantNotAdmin();
    // The watch of the started assistant: pkexec's refusal, or an end without a result.
    void OnAssistantWatchTimer();

    // The user's shortcuts (logic_shortcuts.cpp).
    std::string ShortcutBaseName() const;
    // The additional applications' shortcut entries (the application list against the
    // manifest's internal applications).
    std::vector<assistant::IconEntry> AdditionalIconEntries();
    int InstallFolderSlot();
    // The desktop entries of a standard install, from the entries sent with its command.
    void DesktopShortcutsAfterInstall(const std::vector<assistant::IconEntry>& entries);
    // The shortcuts of a portable installation, under the first free number.
    void GuestShortcuts();
    // After the additional applications changed: their desktop entries (and, for a portable
    // installation, the menu entries) added or deleted.
    void RefreshShortcuts(bool portable);

    // Installation (logic_install.cpp)
    // The wizard's confirmation: refuses a destination of 1 to 3 characters, takes the chosen one
    // as the install folder, starts a new installation (rmInstall) or lets the check go on.
    void StartInstallation();
    // A new installation: true when it is handled (the assistant runs, or the guest install
    // failed), false when the launcher's copy and the check follow at once.
    bool StartInstall();
    // A portable installation: the folder prepared with its "guest.dat", the user's shortcuts.
    bool GuestInstall();
    bool PrepareGuestFolder(const std::string& folder);
    // The folder made, the launcher copied into it (rmInstall), the check continued with the
    // chosen applications.
    void CopyLauncherAndContinue();
    // Copies the running launcher to folder/<shortcut file> unless it runs from there; false
    // (with the system's reason shown) when the copy fails.
    bool CopyLauncherInto(const std::string& folder);
    // Before an update or a client's download: whether the installation can be written; false
    // when the work waits for the assistant or cannot be done.
    bool WriteRightsCheck();
    // The folder's write test and, for a standard installation, the registry test.
    bool WriteRightsHold();
    // Creates the product's keys in the player's own hive (what an update writes there); false
    // at the first that cannot be made.
    bool RegistryTest();
    // The per-user virtual store has no counterpart here: logged as skipped, once.
    void ClearVirtualStore();
    // Brings the user's menu database up to date after its entries changed; logs how it went.
    void RefreshUserMenu();
    // rmUpdate, server information ready: whether the additional applications' shortcuts
    // changed and must be brought up to date before the download.
    void DecideShortcutRefresh();
    // True when the download may start now; false while the assistant updates the shortcuts
    // (the download starts from OnIconUpdateFinished).
    bool ShortcutsBeforeDownload(const CheckResult& result);
    void OnIconUpdateFinished(bool success);

    // Self-update (logic_self_update.cpp).
    bool ReplaceLoaderStep();
    void StartNewLauncher();

    // Uninstallation (logic_uninstall.cpp).
    // The uninstaller's start of work: the restart page and the temporary copy for "/uninstall"
    // (quits once it runs), the uninstall question for "/u" and "/ug".
    void StartUninstaller();
    // Copies the running launcher to a private temporary folder and starts the copy with the
    // installation folder; false (the message shown) when it cannot be written or started.
    bool StartTemporaryUninstaller();
    // The user confirmed: standard installations go to the assistant, portable ones to the
    // uninstaller thread.
    void ProcessUninstall();
    // Ends the other launchers running from the installation; false when one is left.
    bool StopOtherLaunchers();
    // Ends the installation's client; false when it still runs.
    bool StopClientForUninstall();
    // The result page: step 7 with the outcome in the result list.
    void ShowUninstallResult(bool success);
    platform::LRESULT OnUninstallProgress(platform::LPARAM percent);
    // Sets the thread's stop flags and waits for it (the launcher quits).
    void StopUninstallerThread();

    // Silent download mode and the notification-area icon (logic_silent.cpp).
    // First thing in run: how this launcher runs beside another instance of itself.
    void DecideSilentDownloadMode();
    void SetSilentDownload(bool on);
    void ShowTrayIcon(bool show);
    void ShowTrayBalloon(bool show);
    // Hides the dialog, or shows it and brings it to the front.
    void ShowDialogWindow(bool visible);
    void UpdateTrayMenu();
    void UpdateTrayTip(double percent);
    platform::LRESULT AnswerSilentDownload();
    // 2524 with wParam 1 (the player chose Exit) or 2 (the download is complete).
    void OnSilentPhaseEnd(platform::WPARAM reason);
    // Once the client is up and the silent phase has ended: the balloon, or the end.
    void FinishSilentPhaseWhenDone();
    platform::LRESULT OnTrayNotify(platform::LPARAM event);
    // A command of the icon's menu, taken in the message loop; false for any other message.
    bool OnTrayCommand(const platform::Message& message);
    void TellOtherLaunchersToLeaveSilentMode();
    // Whether the installed client may run while the update downloads beside it.
    bool InstallationCanRun(const CheckResult& result) const;
    // Before the download starts: another launcher downloads silently (this one starts the
    // client or hands over, and leaves), or this one turns silent. False when the step ends here.
    bool SilentDecisionBeforeDownload(const CheckResult& result);
    // The silent download is over and the client is up: the installation's launcher takes over.
    void RestartFromInstallFolder();
    // The cap of silentMaxKBps while the client runs; lifted when it ends or the mode ends.
    void CapDownloadSpeed(bool on);
    void OnClientWatchTimer();

    // What this run is and where it stands; the flows below own the rest. The log is declared
    // before the flows, which log their phases through it.
    LogicEnvironment env_;
    LauncherSettings settings_;  // as loaded (MutableSettings); the player's choices are install_'s
    RunState run_;
    LogRelay log_;
    BuiltInAssets assets_;
    CLanguages languages_;
    std::unique_ptr<IDialog> dialog_;
    Wizard wizard_;
    std::map<platform::UINT, MessageHandler> handlers_;  // private messages by id
    bool quitting_ = false;  // the message loop ends; nothing more is started

    // The flows. The server session outlives the update flow's downloads it serves.
    ServerSession server_{log_.Sink()};
    InstallFlow install_{log_.Sink()};
    UpdateFlow update_{log_.Sink(), env_.storeSpillBound};
    ClientRequestsFlow requests_{log_.Sink()};
    AssistantSession assistant_{log_.Sink()};
    SilentSession silent_{log_.Sink()};
    UninstallFlow uninstall_{log_.Sink()};
};
