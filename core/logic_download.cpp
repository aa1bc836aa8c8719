// The controller's side of the download phase: setting it up from the check's result, the
// free-space check, following what the download orchestration reports, the unpacker's results,
// the progress display, and what follows once everything is unpacked.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "actions/actions.h"
#include "common/messages.h"
#include "common/safe_path.h"
#include "core/base_url.h"
#include "core/logic.h"
#include "core/resources.h"
#include "core/string_ids.h"
#include "core/text_format.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "update/write_failure.h"

namespace {

constexpr int kEditorResourceId = 131;

// The string that names the cause of a failed write when the player can do something about it (a
// full disk, missing rights); 0 when the message names the file instead.
int WriteCauseString(const WriteFailure& failure) {
    switch (failure.Cause()) {
        case WriteCause::DiskFull:
            return str::kNoDiskSpace;
        case WriteCause::NoRights:
            return str::kNoWriteRights;
        case WriteCause::None:
        case WriteCause::Other:
            break;
    }
    return 0;
}

}  // namespace

void CLogic::processStartDownload(const CheckResult& result) {
    Log("processStartDownload();");
    if (!DigestsPresent(result)) return;
    if (!SilentDecisionBeforeDownload(result)) return;
    if (!ShortcutsBeforeDownload(result)) return;
    StartDownload(result);
}

void CLogic::StartDownload(const CheckResult& result) {
    update_.SetPhase(UpdateFlow::Phase::Downloading);
    DownloadOrchestrator::Setup setup;
    setup.installFolder = run_.installFolder;
    setup.window = DialogWindow();
    setup.keepGoingOnWriteErrors = run_.mode == rmDownload;
    setup.progressFromZero = settings_.progressFromZero;
    setup.unpackAtOnce = !silent_.active;
    setup.rangeRequestBytes = env_.rangeRequestBytes;
    setup.send = [this](const std::string& url, const std::string& body, std::int32_t start,
                        std::int32_t length) {
        return server_.downloader.DownloadUpdate(url, body, start, length);
    };
    setup.onAttempt = [this](int attempts) { ShowAttempt(attempts); };
    setup.log = log_.Sink();
    setup.requireSha256 = SignaturesOn();
    update_.downloads.Configure(std::move(setup));
    update_.downloads.StartUnpacker();

    platform::CreateFolderPath(TemporaryFolder());
    if (run_.mode != rmDownload) {
        Log("Remove ext directory");
        const std::string ext = ExternalAppsFolder();
        if (platform::Utf16Length(ext) > 7) platform::DeleteTree(ext);
        UpdateAppList(true);
    }
    if (!result.baseUrl.empty()) {
        std::string server, path, reason;
        if (SplitBaseUrl(result.baseUrl, server, path, reason)) {
            install_.choices.serverUrl = server;
            server_.downloader.SetBaseUrl(server);
            update_.downloads.SetDownloadPath(path);
        } else if (reason.empty()) {
            update_.downloads.SetDownloadPath(result.baseUrl);
        } else {
            // The server part travels to the game client's command line: only a plain
            // scheme://host[:port] is taken; the configured server stays in use.
            Log("baseurl \"" + result.baseUrl + "\" refused - " + reason);
        }
    }
    // An application is started after the update only when this run brought its files.
    for (OfferedApp& app : update_.offeredApps) {
        app.downloaded =
            std::any_of(result.queue.begin(), result.queue.end(), [&app](const DownloadTask& task) {
                return platform::EqualsNoCase(task.name, app.pack);
            });
    }
    bool resumed = false;
    const RunMode mode = run_.mode;
    if (!quitting_ && (mode == rmInstall || mode == rmUpdate || mode == rmDownload)) {
        LauncherInfo launcher;
        if (result.code == CCheckerThread::kCheckLauncherOnly && update_.checker &&
            update_.checker->NewManifest().ReadLauncherInfo(launcher)) {
            update_.downloads.QueueLauncher(launcher, result.modificationChanged);
            resumed = true;
        } else {
            update_.downloads.TakeQueue(result.queue, result.totalBytes);
            resumed = update_.downloads.ResumeFromDisk();
        }
    }
    if (update_.downloads.Empty() && !resumed) {
        processAfterDownload();
        return;
    }
    UpdateProgressDisplay(0);
    std::uint64_t freeBytes = 0;
    const auto needed =
        static_cast<std::uint64_t>(std::max<std::int64_t>(update_.downloads.Counters().total, 0));
    if (!env_.freeDiskSpace(run_.installFolder, freeBytes) || freeBytes < needed) {
        ShowStringMessage(str::kNoDiskSpace, MessageKind::InstallPreparation, MessageButtons::Ok);
        return;
    }
    if (!settings_.singlePageMode) ShowStep(step::kDownload);
    FollowDownload(update_.downloads.StartNext());
}

void CLogic::FollowDownload(DownloadStep next) {
    UpdateProgressDisplay(0);
    switch (next) {
        case DownloadStep::Waiting:
        case DownloadStep::AllQueued:
            break;
        case DownloadStep::RequestFailed:
            // A request that cannot be sent, or that brought nothing, fails like one that got no
            // answer, so the retries and, in the end, the message box follow.
            OnNetworkError(CDownloader::kRequestRange, 0, 0);
            break;
        case DownloadStep::Damaged: {
            // A digest or version check names what it found; the CRC check says it itself.
            const std::string& reason = update_.downloads.DamageReason();
            ShowMessage(
                reason.empty() ? String(str::kCrcFailed) : String(str::kCrcFailed) + "\n" + reason,
                MessageKind::FileFailed, MessageButtons::RetryCancel);
            break;
        }
        case DownloadStep::OutOfAttempts:
            ShowMessage(server_.errorText, MessageKind::FileFailed, MessageButtons::RetryCancel);
            break;
        case DownloadStep::WriteFailed: {
            // A full disk gives the same notice as a free space too small to begin with; the
            // orchestration has logged the file and the system's reason.
            const WriteFailure& failure = update_.downloads.WriteError();
            if (const int cause = WriteCauseString(failure)) {
                ShowStringMessage(cause, MessageKind::InstallPreparation, MessageButtons::Ok);
            } else {
                ShowMessage(FormatText(String(str::kCannotCreateFile), {failure.path}),
                            MessageKind::InstallPreparation, MessageButtons::Ok);
            }
            break;
        }
    }
}

void CLogic::filePartReceived(const CBuffer& body, PartKind kind) {
    FollowDownload(update_.downloads.OnPart(body, kind));
}

void CLogic::OnFileReceived() { FollowDownload(update_.downloads.OnFileComplete()); }

void CLogic::OnProgress(std::int64_t bytes, ProgressKind kind) {
    update_.downloads.OnProgress(bytes, kind);
    UpdateProgressDisplay(0);
}

platform::LRESULT CLogic::OnUnpackFinished(platform::LPARAM lParam) {
    // The worker stays up for later work (a client's download request) until shutdown.
    if (lParam == CUnpackerThread::kUnpackOk) {
        Log("Finish unpack thread .. OK");
        if (update_.downloads.ReplacementPending()) {
            OnLaunchClicked();
        } else {
            processAfterDownload();
        }
        return 0;
    }
    Log("Finish unpack thread .. Fail");
    Log(update_.downloads.UnpackError());
    // What was wrong with the archive, as its reader said it, or the file that could not be
    // written and the system's reason.
    const std::string reason = update_.downloads.UnpackReason();
    if (!reason.empty()) Log(reason);
    const int writeCause = lParam == CUnpackerThread::kUnpackWriteFailed
                               ? WriteCauseString(update_.downloads.UnpackWriteError())
                               : 0;
    if (lParam == CUnpackerThread::kUnpackFailed) {
        ShowStringMessage(str::kInvalidPackage, MessageKind::Fatal, MessageButtons::Ok);
    } else if (writeCause != 0) {
        ShowStringMessage(writeCause, MessageKind::Fatal, MessageButtons::Ok);
    } else {
        const std::string file =
            FormatText(String(str::kCannotCreateFile), {update_.downloads.UnpackEntry()});
        ShowMessage(String(str::kCannotUnpack) + "\n" + file, MessageKind::Fatal,
                    MessageButtons::Ok);
    }
    return 0;
}

void CLogic::processAfterDownload() {
    Log("processAfterDownload();");
    update_.SetPhase(UpdateFlow::Phase::Finishing);
    if (silent_.active) {
        // The packages wait in the temporary folder until the player has left the game; the
        // mark tells the next run that the installation is not the one update.xml describes.
        int error = 0;
        if (!platform::ReplaceFileDurably(run_.installFolder + "/silent.dat", "", &error)) {
            Log(std::string("silent.dat cannot be written: ") + std::strerror(error));
        }
        platform::PostMessage(DialogWindow(), msg::kClientStarted, 2, 0);
        return;
    }
    if (!run_.fast && run_.mode != rmDownload) {
        RunExternalApplications();
        UpdateAppList(false);
    }
    Log("Remove tmp directory");
    const std::string tmp = TemporaryFolder();
    if (run_.mode == rmDownload && run_.silentMode == sdmRun) {
        // The silent download of the installation keeps its packages there until the player has
        // left the game; this task's own packages are gone with their unpacking.
        Log("  .. skipped: another launcher downloads into it");
    } else if (platform::Utf16Length(tmp) > 7) {
        platform::DeleteTree(tmp);
    }
    if (run_.mode == rmDownload) {
        CompleteClientTask();
        return;
    }

    Log("Apply actions (sed.exe)");
    ActionsRun actions;
    actions.installFolder = run_.installFolder;
    actions.clientProgram = settings_.processFile;
    actions.manifest = update_.checker ? &update_.checker->NewManifest().Document() : nullptr;
    actions.portable = run_.portable;
    actions.launcherPath = ExecutablePath();
    actions.log = log_.Sink();
    actions.extractEditor = [](const std::string& path) {
        return WriteResourceMember(kEditorResourceId, "SED", "sed.exe", path);
    };
    const bool restart = ApplyActions(actions);

    platform::DeleteFile(run_.installFolder + "/silent.dat");
    // What update.xml describes reaches the disk before update.xml does: "/fast" trusts it and
    // never reads the files again. One flush of the file system is far cheaper than one per
    // unpacked file.
    int error = 0;
    if (!platform::SyncFileSystem(run_.installFolder, &error)) {
        Log(std::string("Sync of the installation folder failed: ") + std::strerror(error));
    }
    update_.manifests->Save();
    if (run_.fast || restart) {
        Log("Fast update finished .. OK");
        Quit();
        return;
    }
    if (run_.mode == rmUpdate || update_.downloads.ReplacementPending() ||
        settings_.singlePageMode) {
        OnLaunchClicked();
    } else {
        ShowStep(step::kLaunch);
    }
}

void CLogic::RunExternalApplications() {
    if (update_.offeredApps.empty()) return;
    LogNewLine();
    Log("--- Run external applications ---");
    LogNewLine();
    for (OfferedApp& app : update_.offeredApps) {
        app.started = true;
        if (!app.ticked || !app.downloaded) continue;
        // The program runs as the player, never elevated. It must be a regular file inside the
        // installation, reached without leaving it or passing a link, and the file that is
        // checked is the one started: it is held open from the check to its start.
        std::string path, reason;
        if (!ResolveInside(run_.installFolder, app.exec, path, reason)) {
            Log("  Run ext file: " + app.exec);
            Log("   .. refused - " + reason);
            continue;
        }
        Log("  Run ext file: " + path);
        platform::ProgramFile program;
        int error = 0;
        if (!program.OpenInside(run_.installFolder, app.exec, &error)) {
            if (error == ENOENT) {
                Log("   .. fail - file not found");
            } else if (error == ELOOP || error == ENOTDIR || error == EISDIR || error == EINVAL) {
                Log(std::string("   .. refused - not a regular file inside the installation (") +
                    std::strerror(error) + ")");
            } else {
                Log(std::string("   .. fail - ") + std::strerror(error));
            }
            continue;
        }
        platform::SpawnOptions options;
        options.workingDirectory = run_.installFolder;
        const int pid =
            platform::SpawnFromDescriptor(program.Descriptor(), program.Path(), app.cmdl, options);
        if (pid > 0) {
            Log("   .. ok");
        } else {
            Log(std::string("   .. fail - ") + std::strerror(errno));
        }
    }
    Log("---------------------------------");
}

CAppList& CLogic::AppList() {
    if (update_.appList.Folder() != run_.installFolder) {
        update_.appList.SetFolder(run_.installFolder);
        update_.appList.Read();
    }
    return update_.appList;
}

void CLogic::UpdateAppList(bool internalOnly) {
    if (!update_.checker) return;
    std::vector<ListedApp> externals;
    for (const ExtAppInfo& app : update_.checker->ExternalApps())
        externals.push_back({app.name, app.exec});
    std::vector<ListedApp> internals;
    for (const IntAppInfo& app : update_.checker->InternalApps())
        internals.push_back({app.name, app.exec});
    AppList().Update(internalOnly, externals, ChosenApplicationKeys(update_.offeredApps),
                     internals);
}

void CLogic::UpdateProgressDisplay(std::int64_t unpacked) {
    if (!dialog_) return;
    const DownloadCounters& counters = update_.downloads.Counters();
    double total = static_cast<double>(counters.total) / 1024.0;
    const double displayed = static_cast<double>(counters.displayed) / 1024.0;
    if (total == 0) total = displayed;
    const bool downloadForm = displayed < total || update_.downloads.OnlyLauncher() ||
                              (unpacked == 0 && total > displayed) || silent_.active;
    const int textControl =
        settings_.singlePageMode ? kSingleInstallTextProgressInfo : kDownloadInfo;
    const int barControl = settings_.singlePageMode ? kSingleInstallProgress : kDownloadProgress;
    double percent = 0;
    if (downloadForm) {
        percent = total > 0 ? displayed * 100.0 / total : 0;
        BindText(textControl, {TextPiece::String(str::kDownloading), TextPiece::Float(displayed),
                               TextPiece::Float(total)});
        UpdateTrayTip(percent);
    } else {
        const double unpackTotal = static_cast<double>(counters.unpackTotal) / 1024.0;
        percent = unpackTotal > 0 ? (static_cast<double>(unpacked) / 1024.0) * 100.0 / unpackTotal
                                  : 100.0;
        BindText(textControl,
                 {TextPiece::String(str::kUnpacking),
                  TextPiece::Int(static_cast<long long>(percent)), TextPiece::Literal("%")});
    }
    dialog_->SetProgress(barControl, static_cast<int>(std::clamp(percent, 0.0, 100.0)));
}
