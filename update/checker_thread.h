// CCheckerThread: compares an installation folder with the update manifest on a worker thread and
// fills the controller's download queue with the packages that bring the folder up to date.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/thread.h"
#include "platform/types.h"
#include "update/app_info.h"
#include "update/download_task.h"
#include "update/file_measures.h"
#include "update/manifest.h"

// Orders names by their lower-cased text, so names differing only in letter case are one entry.
struct LowerLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using PackMap = std::map<std::string, PackInfo, LowerLess>;
using PackNameSet = std::set<std::string, LowerLess>;

// Answers whether the running launcher differs from the build the manifest names. Called on the
// checker's thread.
using LauncherCheck = std::function<bool(const LauncherInfo&)>;
// Receives one log line; called on the checker's thread, so it must be safe to call from there.
using CheckerLogSink = std::function<void(std::string_view line)>;

// Owns the inputs of one check (installation folder, language, manifest texts, mode flags), the
// two parsed manifests and everything read from them (pack map, file maps, increments,
// application lists, protected entries), the needed files and packs, and the lock that guards the
// stop flag, the continue event and the controller's download queue while a check writes it.
//
// The controller's (dialog) thread configures it with one of the three set-ups, starts it with
// Begin, continues a waiting check with Continue, and stops it with RequestStop and Wait. The
// worker thread runs the check and reports to the controller window with kMsgCheckDone: wParam is
// the new manifest (a const CManifest*, 0 on failure), lParam one of the kCheck* results. Results
// other than the queue (application lists, flags, the manifest) are read by the controller only
// after kCheckOk, kCheckLauncherOnly or kCheckReady.
class CCheckerThread : public CThread {
public:
    static constexpr platform::UINT kMsgCheckDone = 0xA41;
    static constexpr platform::LPARAM kCheckOk = 0;            // queue filled
    static constexpr platform::LPARAM kCheckLauncherOnly = 1;  // only the launcher is replaced
    static constexpr platform::LPARAM kCheckReady = 2;         // waiting for the user's choices
    static constexpr platform::LPARAM kCheckFailed = 3;
    // An increment of this size or more is never chosen.
    static constexpr std::int32_t kIncrementSizeBound = 1000000000;

    // queue and totalDownloadSize belong to the controller; the check writes them under its lock.
    CCheckerThread(DownloadQueue& queue, std::int64_t& totalDownloadSize);
    ~CCheckerThread() override;

    // Inputs shared by the three set-ups. installFolder is a POSIX path.
    void SetInstallFolder(std::string installFolder);
    void SetLanguage(std::string language);
    void SetWindow(platform::HWND window);
    void SetLauncherCheck(LauncherCheck check);
    void SetLog(CheckerLogSink log);
    void SetNewText(std::string text);
    void SetOldText(std::string text);

    // Fast set-up: old text = the stored copy; the compare trusts the old manifest and reads no
    // file. Logs "Init check thread (fast mode)".
    void SetupFast(std::string storedCopy);
    // Normal set-up. Logs "Init check thread" and "bCanDelete = true|false". oldText is the
    // stored copy, or empty after an interrupted silent download.
    void SetupNormal(bool cleanupAllowed, bool updateMode, std::string oldText);
    // Download-only set-up for a client's request: the additional packages become packNames and
    // the results of the previous run are cleared; the old text stays.
    void SetupDownloadOnly(const std::vector<std::string>& packNames);

    // Stops a run still going (waiting for it), then starts the check. False when the thread
    // cannot be started.
    bool Begin();
    // After kCheckReady: adds the chosen application keys and lets the check go on.
    void Continue(const std::set<std::string>& chosenKeys);
    // Sets the stop flag and wakes a waiting check; the caller then waits (Wait).
    void RequestStop();

    // Read by the controller after a result message.
    const CManifest& NewManifest() const { return newManifest_; }
    const std::vector<ExtAppInfo>& ExternalApps() const { return extApps_; }
    const std::vector<IntAppInfo>& InternalApps() const { return intApps_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    const std::set<std::string>& AdditionalPacks() const { return additionalPacks_; }
    bool FastMode() const { return fastMode_; }
    bool Unchanged() const { return unchanged_; }
    bool ModificationChanged() const { return modificationChanged_; }
    // (relative path, pack file name) of every file found out of date, in key order.
    const std::vector<std::pair<std::string, std::string>>& NeededFiles() const {
        return neededFiles_;
    }
    const PackNameSet& NeededPacks() const { return neededPacks_; }
    const ProtectedEntries& Protected() const { return protected_; }

protected:
    void Run() override;

private:
    bool Stopped() const;
    void Log(std::string_view line) const;
    void Post(platform::WPARAM w, platform::LPARAM l) const;
    // Signals and closes the continue event; under the lock.
    void CloseEventLocked();

    // The check itself; Run closes the continue event after it, whichever way it ends.
    void RunSteps();
    void LoadAdditionalPacks();
    void ParseOld();
    bool ParseNew();
    void ReadNewPacks();
    void ClearResults();
    void AddBuiltInProtected();
    bool LauncherNeeded() const;
    void Compare();
    bool OldInstallIntact();
    bool Skipped(const FileInfo& file) const;
    void ChooseIncrement();
    void FillQueue();
    void CleanupScan(const std::string& folder, const std::string& relativeFolder,
                     const FileMap& map);
    bool ProtectedFile(const std::string& relative, const std::string& name) const;
    void ApplyDeleteList();
    // Resolves a manifest path inside the installation folder; logs and refuses one that leaves it.
    bool Resolve(std::string_view relative, std::string& full, const char* what) const;

    DownloadQueue& queue_;
    std::int64_t& totalDownloadSize_;

    // Guards stop_, the continue event and, during a run, the controller's queue and total.
    mutable std::mutex mutex_;
    std::condition_variable continueEvent_;
    bool stop_ = false;
    bool eventOpen_ = false;
    bool eventSignaled_ = false;
    std::set<std::string> chosenKeys_;  // also guarded: Continue adds while the run may wait

    // Inputs: set by the controller while no run is going.
    std::string installFolder_;
    std::string language_;
    platform::HWND window_ = 0;
    LauncherCheck launcherCheck_;
    CheckerLogSink log_;
    std::string newText_;
    std::string oldText_;
    bool fastMode_ = false;
    bool downloadOnly_ = false;
    bool updateMode_ = false;
    bool cleanupAllowed_ = false;

    // Results: written by the run, read by the controller after a result message.
    bool unchanged_ = false;
    bool launcherNeeded_ = false;
    bool modificationChanged_ = false;
    CManifest newManifest_;
    CManifest oldManifest_;
    std::string baseUrl_;
    std::set<std::string> additionalPacks_;
    ProtectedEntries protected_;
    FileMap oldFiles_;
    FileMap newFiles_;
    PackMap packs_;
    std::set<std::string> chosen_;  // copy of chosenKeys_ taken after the wait
    CFileMeasures measures_;        // the files read during this run
    std::vector<IncrementInfo> increments_;
    std::vector<ExtAppInfo> extApps_;
    std::vector<IntAppInfo> intApps_;
    std::vector<std::pair<std::string, std::string>> neededFiles_;
    PackNameSet neededPacks_;
};
