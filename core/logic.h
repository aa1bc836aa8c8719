// CLogic: the launcher's controller. One object per run, created by the entry routine; owns every
// piece of state of the run and is where user actions, server replies and worker reports arrive.
// Lives on the dialog thread; other threads reach it only by posting messages to its dialog.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>

#include "core/client_launch.h"
#include "core/command_line.h"
#include "core/dialog.h"
#include "update/downloader.h"
#include "core/languages.h"
#include "core/message_box.h"
#include "core/run_mode.h"
#include "core/settings.h"
#include "install/install_folder_list.h"
#include "platform/named_mutex.h"
#include "platform/types.h"
#include "update/app_info.h"
#include "update/checker_thread.h"
#include "update/download_task.h"
#include "update/manifest.h"
#include "update/rar_reader.h"
#include "update/unpacker_thread.h"

class CLogImplW;
namespace NetEx {
class CNetTransport;
}

// Thrown by init and run with a text that is shown to the user verbatim.
struct LauncherTextError {
    std::string text;
};

// One piece of a text binding: the format (a language string or literal text) or an argument.
struct TextPiece {
    enum Kind { kString = 0, kFloat = 1, kInt = 2, kLiteral = 3 };
    Kind kind = kLiteral;
    int stringId = 0;
    double number = 0;
    long long integer = 0;
    std::string text;

    static TextPiece String(int id) { return {kString, id, 0, 0, {}}; }
    static TextPiece Float(double value) { return {kFloat, 0, value, 0, {}}; }
    static TextPiece Int(long long value) { return {kInt, 0, 0, value, {}}; }
    static TextPiece Literal(std::string value) { return {kLiteral, 0, 0, 0, std::move(value)}; }
};

// Status-page phases shown while work runs.
enum StatusPhase {
    kPhaseRestarting = 1,
    kPhaseInitializing = 2,
    kPhaseGettingServerInfo = 3,
    kPhaseChecking = 4,
    kPhaseLaunching = 5,
    kPhaseUpdating = 7,
};

// Where the controller finds the facts of its surroundings; tests replace them.
struct LogicEnvironment {
    std::string executablePath;                          // empty: the running executable
    DialogFactory makeDialog;                            // empty: the plain dialog
    std::function<bool(const std::string&)> fileExists;  // empty: the file system
    std::string serverListUrl;  // where the server list is published; empty: the build's own
    // Bytes of a package asked for in one range request (the next request continues where the
    // stored bytes end); bounds the memory a download holds.
    std::int32_t rangeRequestBytes = 32 << 20;
    std::uint32_t retryDelayMs = 1000;  // the continue-download and retry-manifest timers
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
    void SetRequest(RequestCode request) { request_ = request; }
    void SetUninstallArgument(std::string argument) { uninstallArgument_ = std::move(argument); }
    void SetFast(bool fast) { fast_ = fast; }
    void SetRestart(bool restart) { restart_ = restart; }
    // Attaches the main log; lines logged before (during preinit) are written to it now.
    void SetLog(CLogImplW* log);
    platform::NamedMutex& InstanceMutex() { return instanceMutex_; }

    // ISkinFormNotify
    void OnBtnClicked(int controlId) override;
    void OnCBNSelChange(int controlId) override;

    // IDownloaderNotify (dialog thread)
    void OnLicenseReceived(const CBuffer& body) override;
    void OnManifestReceived(const CBuffer& body) override;
    void filePartReceived(const CBuffer& body, int partial) override;
    void OnFileReceived() override;
    void OnProgress(std::int64_t bytes, int flag) override;
    void OnQuitRequested() override;
    void OnNetworkError(int requestId, int errorCode, int httpStatus) override;

    // Private window messages of the dialog; ignored once quitting.
    platform::LRESULT OnUserMessage(platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
    // Routes a private message to a handler (replaces an earlier one).
    void SetMessageHandler(platform::UINT message, MessageHandler handler);

    // Services for the rest of the application.
    void Log(std::string_view text, bool lineEnd = true);
    // One line from a worker thread (the installation check).
    void LogFromWorker(std::string_view line);
    void LogNewLine();
    void ShowMessage(std::string_view text, int kind, int buttons);
    void ShowStatusPage(int phase);
    void ShowStep(int step);
    // Binds a control's text to a format and up to two arguments, renders it now and again
    // whenever the language changes.
    void BindText(int controlId, std::vector<TextPiece> pieces);
    std::string RenderText(const std::vector<TextPiece>& pieces) const;
    void Quit();
    // Text of a language string; empty when the table has no such entry.
    std::string String(int id) const;
    CLanguages& Languages() { return languages_; }
    const pugi::xml_document& SettingsDocument() const { return settingsDoc_; }

    // Client launch. RunClient starts the client through the watcher, or brings a running one
    // to the front; true.
    bool RunClient();
    // The first running client window that passes the identity test; 0 when none does.
    platform::HWND FindClientWindow();
    // Brings the window (searched first when 0) to the front and counts the client as started.
    void ActivateClientWindow(platform::HWND window);
    std::string ClientExecutable() const;
    bool ClientProcessRunning() const;
    void TerminateClientProcesses() const;
    // Tests shorten the time a started client has to report that it is up.
    void SetClientStartTimeout(std::uint32_t ms) { clientStartTimeoutMs_ = ms; }
    bool ClientWatcherRunning() const { return clientWatcherRunning_; }
    bool ClientStartFailed() const { return clientStartFailed_; }
    bool ClientStarted() const { return clientStarted_; }
    const pugi::xml_document& SkinDocument() const { return skinDoc_; }

    // Accessors.
    const LauncherSettings& Settings() const { return settings_; }
    LauncherSettings& MutableSettings() { return settings_; }
    RunMode Mode() const { return runMode_; }
    bool Portable() const { return portable_; }
    bool NeedsNetwork() const { return needsNetwork_; }
    bool Fast() const { return fast_; }
    bool Restart() const { return restart_; }
    int SizeVariant() const { return sizeVariant_; }
    RequestCode Request() const { return request_; }
    const std::string& CommandArgument() const { return commandArgument_; }
    const std::string& UninstallArgument() const { return uninstallArgument_; }
    const std::string& InstallFolder() const { return installFolder_; }
    std::string TemporaryFolder() const { return TemporaryFolderOf(installFolder_); }
    std::string ExternalAppsFolder() const { return ExternalAppsFolderOf(installFolder_); }
    platform::HWND RequesterWindow() const { return requesterWindow_; }
    platform::HWND DialogWindow() const;
    IDialog* Dialog() { return dialog_.get(); }
    bool Quitting() const { return quitting_; }
    int CurrentStep() const { return currentStep_; }
    int PreviousStep() const { return previousStep_; }
    int MessageKind() const { return messageKind_; }
    int AttemptCounter() const { return attempts_; }
    const DownloadQueue& Queue() const { return queue_; }
    bool ReplacementPending() const { return replacementPending_; }
    const std::string& LicenseText() const { return licenseText_; }

protected:
    // Start of work once the dialog is up (self-update, uninstall, network); grows with the
    // subsystems that do the work.
    virtual void StartWork();
    // The registered installation folders of this machine.
    virtual std::vector<std::string> RegisteredFolders();

private:
    bool LoadBuiltInSettings();
    void ReadRegistrySettings();
    void UnpackFonts();
    void UninitFonts();
    std::string FontsFolder() const;
    void FillLanguageBox();
    // Re-renders every control text in the current language.
    void RefreshTexts();
    // Asks the server for the terms in the current language.
    void RequestLicense();
    void ShowInstallFolder(bool withArgument);
    void CheckSkinControls();
    void RunMessageLoop();
    void OnLaunchClicked();
    platform::LRESULT OnClientStarted(platform::WPARAM wParam);
    platform::LRESULT OnClientStartFailed();
    // Gives the watcher up without waiting (it only posts to the dialog, which may be gone).
    void ReleaseClientWatcher();
    void DoMessageAction(MessageAction action);
    std::string ExecutablePath() const;
    // Failed requests in a row before the retries stop and the user is asked.
    static constexpr int kMaxAttempts = 6;
    // Language strings shown from more than one part of the controller.
    static constexpr int kStringInvalidUpdateInfo = 16;
    static constexpr int kStringCrcFailed = 29;

    platform::LRESULT OnTimer(platform::WPARAM id);
    void StopWorkers();

    // Network (logic_network.cpp).
    void StartNetwork();
    void StopNetwork();
    void DropPendingMessages();
    void RequestManifest();
    bool RetryManifest();
    void ShowAttempt();

    // Installation check (logic_check.cpp).
    void StartCheck();
    platform::LRESULT OnCheckFinished(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnServerInfoReady();
    void StartInstallation();
    void CopyLauncherAndContinue();
    std::set<std::string> ChosenApplications() const;
    bool WriteRightsCheck();

    // Downloads (logic_download.cpp).
    void processStartDownload();
    void ResumeScan(bool& resumed);
    void StartNextDownload();
    bool ContinueDownload();
    // Logs a finished download; with warning the file is discarded (deleted, its store entry
    // reset) and the task starts again at 0.
    void ReportFinished(DownloadTask& task, const std::string& file, bool fromTmp, bool warning);
    std::string TempFileOf(const DownloadTask& task) const;
    void RequestRange(const DownloadTask& task, const std::string& url);
    platform::LRESULT OnUnpackFinished(platform::LPARAM lParam);
    void processAfterDownload();
    void RunExternalApplications();
    void UpdateProgressDisplay(std::int64_t unpacked);

    // Self-update (logic_self_update.cpp).
    bool ReplaceLoaderStep();
    void QueueLauncherDownload();
    // False when the build failed its check and the message box was shown.
    bool OnLauncherReceived(DownloadTask& task);
    bool LauncherImageVerified(const std::string& file);
    void StartNewLauncher();

    LogicEnvironment env_;

    // settings
    LauncherSettings settings_;
    CInstallFolderList installFolders_;

    // run state
    RequestCode request_ = rcNone;
    std::string commandArgument_;
    std::string uninstallArgument_;
    std::string installFolder_;
    std::string chosenFolder_;  // starting folder of the folder chooser
    platform::HWND requesterWindow_ = 0;
    RunMode runMode_ = rmUnknown;
    bool portable_ = false;
    bool needsNetwork_ = false;
    int sizeVariant_ = 0;
    bool fast_ = false;
    bool restart_ = false;

    // user interface
    std::unique_ptr<IDialog> dialog_;
    std::string dialogTitle_;
    std::string versionCaption_;

    // log (not owned) and the instance mutex (held only by uninstalling launchers)
    CLogImplW* log_ = nullptr;
    std::vector<std::pair<std::string, bool>> pendingLog_;  // written when the log is attached
    std::mutex logMutex_;  // guards the log and pendingLog_: workers log too
    platform::NamedMutex instanceMutex_;

    // wizard and message box
    int currentStep_ = 0;
    int previousStep_ = 0;
    int statusPhase_ = 0;
    int messageKind_ = 0;

    // documents and archives: the built-in archive and the chosen skin's archive stay loaded for
    // the run, as do the parsed settings and skin description
    CArchiveHelperRar builtinArchive_;
    CArchiveHelperRar skinArchive_;
    pugi::xml_document settingsDoc_;
    pugi::xml_document skinDoc_;

    // languages and the skin's fonts (registered for this process only)
    CLanguages languages_;
    std::vector<std::string> fonts_;

    // text bindings: control id -> format and arguments
    std::map<int, std::vector<TextPiece>> bindings_;

    // private messages
    std::map<platform::UINT, MessageHandler> handlers_;

    // client launch
    std::unique_ptr<CClientWatcher> clientWatcher_;
    bool clientWatcherRunning_ = false;
    bool clientStartFailed_ = false;
    bool clientStarted_ = false;
    std::uint32_t clientStartTimeoutMs_ = kClientStartTimeoutMs;

    // network: the transport outlives the downloader attached to it
    std::unique_ptr<NetEx::CNetTransport> transport_;
    CDownloader downloader_;
    bool downloaderReady_ = false;
    bool downloaderSetUp_ = false;
    std::string downloadPath_;  // text before a task's name in its URL

    // license
    std::string licenseText_;
    std::string licenseError_;
    bool licenseReady_ = false;
    bool licenseFailed_ = false;

    // manifest and installation check
    std::unique_ptr<CManifestTexts> manifests_;
    std::unique_ptr<CCheckerThread> checker_;
    std::string networkErrorText_;  // the last network error, shown after the retries
    bool serverInfoReady_ = false;
    LauncherInfo launcherInfo_;
    bool launcherInfoValid_ = false;
    std::vector<OfferedApp> offeredApps_;

    // downloads and unpacking
    DownloadQueue queue_;
    std::int64_t totalBytes_ = 0;      // to download
    std::int64_t confirmedBytes_ = 0;  // stored in temporary files
    std::int64_t displayedBytes_ = 0;  // confirmed plus the request in flight
    std::int64_t queueSizeTotal_ = 0;
    int attempts_ = 0;
    bool paused_ = false;
    bool downloading_ = false;
    std::unique_ptr<CUnpackerThread> unpacker_;
    bool unpackerStarted_ = false;
    bool replacementPending_ = false;
    bool onlyLauncher_ = false;

    // shutdown
    bool quitting_ = false;
    bool loopEnd_ = false;
};
