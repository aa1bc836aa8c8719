// CCheckerThread: compares an installation folder with the update manifest on a worker thread and
// fills the controller's download queue with the packages that bring the folder up to date.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log_sink.h"
#include "common/messages.h"
#include "common/thread.h"
#include "platform/types.h"
#include "update/app_info.h"
#include "update/download_task.h"
#include "update/file_measures.h"
#include "update/manifest.h"

using PackMap = std::map<std::string, PackInfo, LowerLess>;

// Answers whether the running launcher differs from the build the manifest names. Called on the
// checker's thread.
using LauncherCheck = std::function<bool(const LauncherInfo&)>;

// What one report of a check hands to the controller: taken once (TakeResult) for each
// msg::kCheckFinished the check posts. The queue and its total are filled only for kCheckOk.
struct CheckResult {
    platform::LPARAM code = 3;    // CCheckerThread::kCheck*
    DownloadQueue queue;          // the packages to download, in order
    std::int64_t totalBytes = 0;  // their sizes together
    std::string baseUrl;          // the manifest's download address; empty: the configured one
    bool fastMode = false;
    bool modificationChanged = false;
    std::vector<ExtAppInfo> externalApps;  // offered to the user (kCheckReady onwards)
};

// Owns the inputs of one check (installation folder, language, manifest texts, mode flags), the
// two parsed manifests and everything read from them (pack map, file maps, increments,
// application lists, protected entries), the needed files and packs, the results not yet taken, and
// the lock that guards the stop flag, the continue event and those results.
//
// The controller's (dialog) thread configures it with one of the three set-ups, starts it with
// Begin, continues a waiting check with Continue, and stops it with RequestStop and Wait. The
// worker thread runs the check and reports to the controller window with msg::kCheckFinished
// (lParam one of the kCheck* codes); the controller then takes the report's CheckResult. The
// parsed manifest stays here; it is read only once a report said the check parsed it.
class CCheckerThread : public CThread {
public:
    static constexpr platform::LPARAM kCheckOk = 0;            // queue filled
    static constexpr platform::LPARAM kCheckLauncherOnly = 1;  // only the launcher is replaced
    static constexpr platform::LPARAM kCheckReady = 2;         // waiting for the user's choices
    static constexpr platform::LPARAM kCheckFailed = 3;
    // An increment of this size or more is never chosen.
    static constexpr std::int32_t kIncrementSizeBound = 1000000000;

    CCheckerThread() = default;
    ~CCheckerThread() override;

    // Inputs shared by the three set-ups. installFolder is a POSIX path.
    void SetInstallFolder(std::string installFolder);
    void SetLanguage(std::string language);
    void SetWindow(platform::HWND window);
    void SetLauncherCheck(LauncherCheck check);
    void SetLog(LogSink log);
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

    // The oldest report not taken yet; none when every report was taken. Any thread.
    std::optional<CheckResult> TakeResult();

    // Read after a report (tools and tests; the controller takes the CheckResult).
    const CManifest& NewManifest() const { return newManifest_; }
    const std::vector<ExtAppInfo>& ExternalApps() const { return extApps_; }
    const std::vector<IntAppInfo>& InternalApps() const { return intApps_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    const PackNameSet& AdditionalPacks() const { return additionalPacks_; }
    bool FastMode() const { return fastMode_; }
    bool Unchanged() const { return unchanged_; }
    bool ModificationChanged() const { return modificationChanged_; }
    // (relative path, pack file name) of every file found out of date, in key order.
    const std::vector<std::pair<std::string, std::string>>& NeededFiles() const {
        return neededFiles_;
    }
    const PackNameSet& NeededPacks() const { return neededPacks_; }
    const ProtectedEntries& Protected() const { return protected_; }
    // Whether the cleanup keeps this file (lower-case key, '\\' between folders) because it
    // belongs to an external application that is not chosen in this run: such a copy is neither
    // compared nor replaced, so it is not removed either (one started by an earlier run is not
    // offered again and must survive).
    bool KeepsUnchosenCopy(const std::string& key) const;

protected:
    void Run() override;

private:
    bool Stopped() const;
    void Log(std::string_view line) const;
    // Files the report of this code and posts it.
    void Post(platform::LPARAM code);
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
    // Whether an increment may stand in for this pack's files (not for ext and add packs).
    bool IncrementMayReplace(const std::string& packName) const;
    void ChooseIncrement();
    void FillQueue();
    std::map<std::string, UnpackLimits, LowerLess> DeclaredSizes() const;
    void CleanupScan(const std::string& folder, const std::string& relativeFolder,
                     const FileMap& map);
    bool ProtectedFile(const std::string& relative, const std::string& name) const;
    void ApplyDeleteList();
    // Resolves a manifest path inside the installation folder; logs and refuses one that leaves it.
    bool Resolve(std::string_view relative, std::string& full, const char* what) const;

    // Guards stop_, the continue event, chosenKeys_ and results_.
    mutable std::mutex mutex_;
    std::condition_variable continueEvent_;
    bool stop_ = false;
    bool eventOpen_ = false;
    bool eventSignaled_ = false;
    std::set<std::string> chosenKeys_;  // Continue adds while the run may wait
    std::deque<CheckResult> results_;   // posted, not taken yet

    // Inputs: set by the controller while no run is going.
    std::string installFolder_;
    std::string language_;
    platform::HWND window_ = 0;
    LauncherCheck launcherCheck_;
    LogSink log_;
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
    PackNameSet additionalPacks_;  // by lower-cased name, like every other set of names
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
    DownloadQueue queue_;  // FillQueue's result, handed over with kCheckOk
    std::int64_t totalDownloadSize_ = 0;
};
