// The controller's side of the launcher's self-update: finishing a replacement at start, the
// download of a new build, its verification and the start of the new build.
#include "core/logic.h"
#include "update/self_update.h"
#include "platform/fs.h"

namespace {

constexpr int kStringCannotStartLauncher = 83;

}  // namespace

bool CLogic::ReplaceLoaderStep() {
    ReplaceLoaderRun run;
    run.executablePath = ExecutablePath();
    run.installFolder = installFolder_;
    run.fast = fast_;
    run.log = [this](std::string_view line) { Log(line); };
    run.showRestarting = [this] { ShowStatusPage(kPhaseRestarting); };
    switch (ReplaceLoader(run)) {
        case ReplaceResult::Continue:
            return true;
        case ReplaceResult::Restarted:
            Quit();
            return false;
        case ReplaceResult::Failed:
            ShowMessage(String(kStringCannotStartLauncher), 1, 0);
            return false;
    }
    return false;
}

bool CLogic::LauncherImageVerified(const std::string& file) {
    // The file is about to be run: everything buffered goes to disk and the bytes on disk are
    // the ones checked.
    std::string image;
    return unpacker_->StoreFlush() && platform::ReadWholeFile(file, image) &&
           VerifyLauncherImage(image, launcherInfo_,
                               checker_ != nullptr && checker_->ModificationChanged());
}

void CLogic::QueueLauncherDownload() {
    totalBytes_ = 0;
    confirmedBytes_ = 0;
    displayedBytes_ = 0;
    DownloadTask task = MakeLauncherTask(launcherInfo_, AffiliateReport());
    const std::string file = TempFileOf(task);
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    unpacker_->StoreAppend(file, nullptr, 0);
    unpacker_->StoreQuery(file, stored, crc);
    const std::uint64_t size = static_cast<std::uint64_t>(std::max(task.size, 0));
    // A complete file left by an earlier run is used only when it passes the same check as a
    // fresh download.
    if (stored > size || (stored == size && !LauncherImageVerified(file))) {
        unpacker_->StoreReset(file);
        platform::DeleteFile(file);
        stored = 0;
    }
    task.rangeStart = static_cast<std::int32_t>(stored);
    task.rangeLength = task.size - task.rangeStart;
    totalBytes_ += task.rangeLength;
    if (task.rangeLength == 0) {
        ReportFinished(task, file, true, false);
        unpacker_->QueueCopy(file, kLauncherTempFileName);
        replacementPending_ = true;
    } else {
        queue_.push_back(task);
    }
}

bool CLogic::OnLauncherReceived(DownloadTask& task) {
    const std::string file = TempFileOf(task);
    ReportFinished(task, file, false, false);
    if (LauncherImageVerified(file)) {
        unpacker_->QueueCopy(file, kLauncherTempFileName);
        replacementPending_ = true;
        return true;
    }
    queue_.clear();
    unpacker_->StoreReset(file);
    QueueLauncherDownload();
    ReportFinished(task, file, false, true);
    ShowMessage(String(kStringCrcFailed), 6, 5);
    return false;
}

void CLogic::StartNewLauncher() {
    ShowStatusPage(kPhaseLaunching);
    if (StartNewBuild(installFolder_, fast_, [this](std::string_view line) { Log(line); })) {
        Quit();
    } else {
        ShowMessage(String(kStringCannotStartLauncher), 1, 0);
    }
}
