// The controller's download phase: the queue of package downloads, resuming from the temporary
// files, verification, the hand-over to the unpacker, retries, progress, and what follows once
// everything is unpacked.
#include <algorithm>
#include <cstdio>

#include "actions/actions.h"
#include "core/control_ids.h"
#include "core/resources.h"
#include "core/logic.h"
#include "update/self_update.h"
#include "core/text_format.h"
#include "platform/disk_space.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

constexpr int kEditorResourceId = 131;
constexpr int kDownloadStep = 3;
constexpr int kLaunchStep = 4;
constexpr int kStringDownloading = 2;
constexpr int kStringUnpacking = 11;
constexpr int kStringInvalidPackage = 14;
constexpr int kStringCannotUnpack = 15;
constexpr int kStringNoDiskSpace = 17;
constexpr int kStringCannotCreateFile = 27;

// Splits an absolute address ("scheme://host[:port]/path") into its server part and its path;
// false for anything else.
bool SplitAbsoluteUrl(const std::string& url, std::string& server, std::string& path) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return false;
    const std::size_t hostStart = scheme + 3;
    const std::size_t slash = url.find('/', hostStart);
    const std::size_t hostEnd = slash == std::string::npos ? url.size() : slash;
    if (hostEnd == hostStart) return false;
    server = url.substr(0, hostEnd);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return true;
}

}  // namespace

std::string CLogic::TempFileOf(const DownloadTask& task) const {
    if (platform::EqualsNoCase(task.name, kLauncherFileName)) {
        return LauncherTempFilePath(installFolder_, launcherInfo_);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%08X.%d", task.crc, task.size);
    return TemporaryFolder() + "/" + name;
}

void CLogic::processStartDownload() {
    Log("processStartDownload();");
    if (!unpackerStarted_) {
        Log("Init/start unpack thread");
        unpacker_->Configure(installFolder_, DialogWindow(), runMode_ == rmDownload, true);
        unpackerStarted_ = unpacker_->Start();
    }
    platform::CreateFolderPath(TemporaryFolder());
    if (runMode_ != rmDownload) {
        Log("Remove ext directory");
        const std::string ext = ExternalAppsFolder();
        if (platform::Utf16Length(ext) > 7) platform::DeleteTree(ext);
    }
    const std::string baseUrl = checker_ ? checker_->BaseUrl() : std::string();
    if (!baseUrl.empty()) {
        std::string server, path;
        if (SplitAbsoluteUrl(baseUrl, server, path)) {
            settings_.serverUrl = server;
            downloader_.SetBaseUrl(server);
            downloadPath_ = path;
        } else {
            downloadPath_ = baseUrl;
        }
    }
    bool resumed = false;
    if (!quitting_ && (runMode_ == rmInstall || runMode_ == rmUpdate || runMode_ == rmDownload)) {
        if (onlyLauncher_ && launcherInfoValid_) {
            queue_.clear();
            QueueLauncherDownload();
            resumed = true;
        } else {
            ResumeScan(resumed);
        }
    }
    if (queue_.empty() && !resumed) {
        processAfterDownload();
        return;
    }
    UpdateProgressDisplay(0);
    std::uint64_t freeBytes = 0;
    if (!platform::FreeDiskSpace(installFolder_, freeBytes) ||
        freeBytes < static_cast<std::uint64_t>(std::max<std::int64_t>(totalBytes_, 0))) {
        ShowMessage(String(kStringNoDiskSpace), 2, 0);
        return;
    }
    if (!settings_.singlePageMode) ShowStep(kDownloadStep);
    StartNextDownload();
}

void CLogic::ResumeScan(bool& resumed) {
    queueSizeTotal_ = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        DownloadTask& task = *it;
        const std::string file = TempFileOf(task);
        std::uint64_t stored = 0;
        std::uint32_t crc = 0;
        // Registering the file reads what an earlier run left in it.
        unpacker_->StoreAppend(file, nullptr, 0);
        unpacker_->StoreQuery(file, stored, crc);
        queueSizeTotal_ += task.size;
        task.rangeStart = static_cast<std::int32_t>(
            std::min<std::uint64_t>(stored, static_cast<std::uint64_t>(INT32_MAX)));
        if (stored > static_cast<std::uint64_t>(std::max(task.size, 0)) ||
            (stored == static_cast<std::uint64_t>(task.size) && crc != task.crc)) {
            ReportFinished(task, file, true, true);
        }
        task.rangeLength = task.size - task.rangeStart;
        task.partsReceived = 0;
        if (settings_.progressFromZero) {
            totalBytes_ -= task.rangeStart;
        } else {
            displayedBytes_ += task.rangeStart;
        }
        if (task.rangeLength == 0) {
            ReportFinished(task, file, true, false);
            unpacker_->StoreClose(file);
            unpacker_->QueuePackage(file);
            it = queue_.erase(it);
            resumed = true;
            continue;
        }
        ++it;
    }
    if (!settings_.progressFromZero) confirmedBytes_ = displayedBytes_;
}

void CLogic::ReportFinished(DownloadTask& task, const std::string& file, bool fromTmp,
                            bool warning) {
    Log("Add task for unpacker: " + task.name);
    Log(std::string("  .. from ") + (fromTmp ? "tmp" : "received") + " file: " + file);
    if (!warning) return;
    Log("    .. warning: crc or size is not correct, file will be added to download queue");
    unpacker_->StoreReset(file);
    platform::DeleteFile(file);
    task.rangeStart = 0;
}

void CLogic::RequestRange(const DownloadTask& task, const std::string& url) {
    // The transport holds a response whole in memory, so a large remainder is asked for in
    // steps; each step ends short of the file, and the next one starts where the stored bytes
    // end. The range header names its last byte as start + length.
    std::int32_t length = task.rangeLength;
    if (env_.rangeRequestBytes > 0 && length > env_.rangeRequestBytes) {
        length = env_.rangeRequestBytes - 1;
    }
    if (!downloader_.DownloadUpdate(url, task.body, task.rangeStart, length)) {
        OnNetworkError(CDownloader::kRequestRange, 0, 0);
    }
}

void CLogic::StartNextDownload() {
    if (queue_.empty()) {
        unpacker_->Finish();
        return;
    }
    const DownloadTask& task = queue_.front();
    const bool complete = task.rangeStart == task.size && task.rangeLength == 0;
    if (complete) {
        OnFileReceived();
        return;
    }
    RequestRange(task, task.url.empty() ? downloadPath_ + task.name : task.url);
}

void CLogic::filePartReceived(const CBuffer& body, int partial) {
    if (queue_.empty()) return;
    if (body.Size() == 0) {
        // A completed request without a body would leave the download waiting for nothing:
        // count it as a failed attempt, so it is retried and, in the end, reported.
        if (partial == 0) OnNetworkError(CDownloader::kRequestRange, 0, 0);
        return;
    }
    attempts_ = 0;
    DownloadTask& task = queue_.front();
    ++task.partsReceived;
    confirmedBytes_ += body.Size();
    displayedBytes_ = confirmedBytes_;
    Log("filePartReceived: file: " + task.name + " (part size: " + std::to_string(body.Size()) +
        ")");
    const std::string file = TempFileOf(task);
    const bool appended = unpacker_->StoreAppend(file, body.Data(), body.Size());
    UpdateProgressDisplay(0);
    if (partial != 0 || !appended) return;
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    unpacker_->StoreQuery(file, stored, crc);
    if (stored < static_cast<std::uint64_t>(std::max(task.size, 0))) {
        attempts_ = 0;
        ContinueDownload();
    } else {
        OnFileReceived();
    }
}

void CLogic::OnFileReceived() {
    if (queue_.empty()) return;
    DownloadTask task = queue_.front();
    queue_.pop_front();
    const std::string file = TempFileOf(task);
    unpacker_->StoreClose(file);
    bool boxShown = false;
    if (platform::EqualsNoCase(task.name, kLauncherFileName)) {
        boxShown = !OnLauncherReceived(task);
    } else if (platform::EndsWithNoCase(task.name, ".pkg")) {
        std::uint64_t stored = 0;
        std::uint32_t crc = 0;
        unpacker_->StoreQuery(file, stored, crc);
        if (stored == static_cast<std::uint64_t>(task.size) && crc == task.crc) {
            ReportFinished(task, file, false, false);
            unpacker_->QueuePackage(file);
        } else {
            ReportFinished(task, file, false, true);
            confirmedBytes_ -= task.size;
            displayedBytes_ -= task.size;
            task.rangeLength = task.size;
            task.partsReceived = 0;
            queue_.push_back(task);
            ShowMessage(String(kStringCrcFailed), 6, 5);
            boxShown = true;
        }
    }
    if (boxShown) return;
    if (replacementPending_) queue_.clear();
    if (!paused_ && !quitting_) StartNextDownload();
}

bool CLogic::ContinueDownload() {
    if (attempts_ >= kMaxAttempts) return false;
    Log("continue downloading attempt #" + std::to_string(attempts_));
    if (queue_.empty()) return true;
    DownloadTask& task = queue_.front();
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    const std::string file = TempFileOf(task);
    if (!unpacker_->StoreQuery(file, stored, crc)) {
        unpacker_->StoreAppend(file, nullptr, 0);
        unpacker_->StoreQuery(file, stored, crc);
    }
    task.rangeStart = static_cast<std::int32_t>(
        std::min<std::uint64_t>(stored, static_cast<std::uint64_t>(INT32_MAX)));
    task.rangeLength = task.size - task.rangeStart;
    ShowAttempt();
    if (!paused_) StartNextDownload();
    return true;
}

void CLogic::OnProgress(std::int64_t bytes, int flag) {
    if (flag == 1) {
        displayedBytes_ += bytes;
    } else {
        confirmedBytes_ += bytes;
        displayedBytes_ = confirmedBytes_;
    }
    UpdateProgressDisplay(0);
}

platform::LRESULT CLogic::OnUnpackFinished(platform::LPARAM lParam) {
    // The worker stays up for later work (a client's download request) until shutdown.
    if (lParam == CUnpackerThread::kUnpackOk) {
        Log("Finish unpack thread .. OK");
        if (replacementPending_) {
            OnLaunchClicked();
        } else {
            processAfterDownload();
        }
        return 0;
    }
    Log("Finish unpack thread .. Fail");
    Log(unpacker_->ErrorText());
    if (lParam == CUnpackerThread::kUnpackFailed) {
        ShowMessage(String(kStringInvalidPackage), 1, 0);
    } else {
        const std::string file =
            FormatText(String(kStringCannotCreateFile), {unpacker_->CurrentEntryName()});
        ShowMessage(String(kStringCannotUnpack) + "\n" + file, 1, 0);
    }
    return 0;
}

void CLogic::processAfterDownload() {
    Log("processAfterDownload();");
    if (!fast_ && runMode_ != rmDownload) RunExternalApplications();
    Log("Remove tmp directory");
    const std::string tmp = TemporaryFolder();
    if (platform::Utf16Length(tmp) > 7) platform::DeleteTree(tmp);
    if (runMode_ == rmDownload) return;

    Log("Apply actions (sed.exe)");
    ActionsRun actions;
    actions.installFolder = installFolder_;
    actions.clientProgram = settings_.processFile;
    actions.manifest = checker_ ? &checker_->NewManifest().Document() : nullptr;
    actions.portable = portable_;
    actions.launcherPath = ExecutablePath();
    actions.log = [this](std::string_view line) { Log(line); };
    actions.extractEditor = [](const std::string& path) {
        return WriteResourceMember(kEditorResourceId, "SED", "sed.exe", path);
    };
    const bool restart = ApplyActions(actions);

    platform::DeleteFile(installFolder_ + "/silent.dat");
    manifests_->Save();
    if (fast_ || restart) {
        Log("Fast update finished .. OK");
        Quit();
        return;
    }
    if (runMode_ == rmUpdate || replacementPending_ || settings_.singlePageMode) {
        OnLaunchClicked();
    } else {
        ShowStep(kLaunchStep);
    }
}

void CLogic::RunExternalApplications() {
    if (offeredApps_.empty()) return;
    LogNewLine();
    Log("--- Run external applications ---");
    LogNewLine();
    for (OfferedApp& app : offeredApps_) {
        app.started = true;
        if (!app.ticked) continue;
        const std::string path = installFolder_ + "/" + platform::ToPosixPath(app.exec);
        Log("  Run ext file: " + path);
        if (!platform::IsRegularFile(path)) {
            Log("   .. fail - file not found");
            continue;
        }
        platform::SpawnOptions options;
        options.workingDirectory = installFolder_;
        const int pid = platform::SpawnElevated(path, app.cmdl, options);
        Log(pid > 0 ? "   .. ok" : "   .. fail");
    }
    Log("---------------------------------");
}

void CLogic::UpdateProgressDisplay(std::int64_t unpacked) {
    if (!dialog_) return;
    double total = static_cast<double>(totalBytes_) / 1024.0;
    const double displayed = static_cast<double>(displayedBytes_) / 1024.0;
    if (total == 0) total = displayed;
    const bool downloadForm =
        displayed < total || onlyLauncher_ || (unpacked == 0 && total > displayed);
    const int textControl =
        settings_.singlePageMode ? kSingleInstallTextProgressInfo : kDownloadInfo;
    const int barControl = settings_.singlePageMode ? kSingleInstallProgress : kDownloadProgress;
    double percent = 0;
    if (downloadForm) {
        percent = total > 0 ? displayed * 100.0 / total : 0;
        BindText(textControl, {TextPiece::String(kStringDownloading), TextPiece::Float(displayed),
                               TextPiece::Float(total)});
    } else {
        const double unpackTotal = static_cast<double>(queueSizeTotal_) / 1024.0;
        percent = unpackTotal > 0 ? (static_cast<double>(unpacked) / 1024.0) * 100.0 / unpackTotal
                                  : 100.0;
        BindText(textControl,
                 {TextPiece::String(kStringUnpacking),
                  TextPiece::Int(static_cast<long long>(percent)), TextPiece::Literal("%")});
    }
    dialog_->SetProgress(barControl, static_cast<int>(std::clamp(percent, 0.0, 100.0)));
}
