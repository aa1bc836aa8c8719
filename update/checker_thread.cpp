/*
 * Runs the update check on a worker thread. It reads the old and new manifests in parallel,
 * reports kCheckReady and waits for the user's chosen applications, then compares the declared
 * files with the disk, or in fast mode with the old manifest. It then decides whether an increment
 * package replaces full ones, builds the download queue, and may remove undeclared files and
 * delete-list entries. The setters and set-ups run on the controller's thread while no run is
 * going; Begin starts Run, Continue releases the wait, and RequestStop ends it. Each report is
 * queued under mutex_ and announced with msg::kCheckFinished, and TakeResult hands the reports out
 * in order.
 */
#include "update/checker_thread.h"

#include <system_error>
#include <thread>

#include "common/messages.h"
#include "common/safe_path.h"
#include "platform/clock.h"
#include "platform/folder_list.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "platform/text.h"
#include "platform/window.h"
#include "update/letter_case.h"
#include "update/record_file.h"

namespace {

// Long walks give the processor away this often, so a single-core machine stays responsive.
constexpr unsigned kYieldEvery = 10;

void YieldNowAndThen(unsigned& counter) {
    // Every tenth call yields, at counter values 10, 20, 30 and so on.
    if (++counter % kYieldEvery == 0) platform::YieldThread();
}

bool HasLogExtension(const std::string& lowerName) {
    const std::size_t dot = lowerName.rfind('.');
    // Compares everything after the last dot with "log" exactly: "a.log" matches, but "a.logs" and
    // a name without a dot do not.
    return dot != std::string::npos && lowerName.compare(dot + 1, std::string::npos, "log") == 0;
}

}  // namespace

CCheckerThread::~CCheckerThread() {
    // Wakes a run waiting at the continue event and waits for the thread to end, so no member the
    // run uses is destroyed under it.
    RequestStop();
    Wait(platform::kInfinite);
}

void CCheckerThread::SetInstallFolder(std::string installFolder) {
    // Trailing slashes are trimmed so later joins with "/" do not double them; the size() > 1
    // bound keeps a lone "/" as it is.
    installFolder_ = std::move(installFolder);
    while (installFolder_.size() > 1 && installFolder_.back() == '/') installFolder_.pop_back();
}
void CCheckerThread::SetLanguage(std::string language) { language_ = std::move(language); }
void CCheckerThread::SetWindow(platform::HWND window) { window_ = window; }
void CCheckerThread::SetLauncherCheck(LauncherCheck check) { launcherCheck_ = std::move(check); }
void CCheckerThread::SetLog(LogSink log) { log_ = std::move(log); }
void CCheckerThread::SetNewText(std::string text) { newText_ = std::move(text); }
void CCheckerThread::SetOldText(std::string text) { oldText_ = std::move(text); }

void CCheckerThread::SetupFast(std::string storedCopy) {
    Log("Init check thread (fast mode)");
    oldText_ = std::move(storedCopy);
    // Fast mode leaves cleanupAllowed_ as it was, but RunSteps never cleans in fast mode.
    fastMode_ = true;
    downloadOnly_ = false;
    updateMode_ = true;
    unchanged_ = false;
}

void CCheckerThread::SetupNormal(bool cleanupAllowed, bool updateMode, std::string oldText) {
    Log("Init check thread");
    Log(std::string("bCanDelete = ") + (cleanupAllowed ? "true" : "false"));
    cleanupAllowed_ = cleanupAllowed;
    oldText_ = std::move(oldText);
    fastMode_ = false;
    downloadOnly_ = false;
    updateMode_ = updateMode;
    unchanged_ = false;
}

void CCheckerThread::SetupDownloadOnly(const std::vector<std::string>& packNames) {
    // Download-only keeps oldText_ and updateMode_ from the earlier set-up, while ClearResults
    // drops the previous run's pack, file and application data.
    additionalPacks_ = PackNameSet(packNames.begin(), packNames.end());
    downloadOnly_ = true;
    fastMode_ = false;
    unchanged_ = false;
    ClearResults();
}

bool CCheckerThread::Begin() {
    {
        std::lock_guard lock(mutex_);
        // Setting stop_ and closing the event wakes a run waiting for Continue so that it returns;
        // Wait then lets it end before Start launches a fresh run, and Run clears stop_ again.
        stop_ = true;
        CloseEventLocked();
    }
    Wait(platform::kInfinite);
    return Start();
}

void CCheckerThread::Continue(const std::set<std::string>& chosenKeys) {
    std::lock_guard lock(mutex_);
    // Keys accumulate across calls and are copied by the run only after its wait; with no event
    // open they are kept, but nothing is woken.
    chosenKeys_.insert(chosenKeys.begin(), chosenKeys.end());
    if (eventOpen_) {
        eventSignaled_ = true;
        continueEvent_.notify_all();
    }
}

void CCheckerThread::RequestStop() {
    std::lock_guard lock(mutex_);
    // A run woken this way sees stop_ after its wait and returns without taking the chosen keys.
    stop_ = true;
    if (eventOpen_) {
        eventSignaled_ = true;
        continueEvent_.notify_all();
    }
}

void CCheckerThread::CloseEventLocked() {
    // Signalled before it is closed so a waiter's predicate holds, and eventOpen_ = false makes
    // later Continue and RequestStop calls skip the notify.
    eventSignaled_ = true;
    continueEvent_.notify_all();
    eventOpen_ = false;
}

bool CCheckerThread::Stopped() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void CCheckerThread::Log(std::string_view line) const {
    if (log_) log_(line);
}

void CCheckerThread::Post(platform::LPARAM code) {
    CheckResult result;
    result.code = code;
    // kCheckFailed carries only its code; other codes copy the base URL, the mode flags and the
    // ext applications.
    if (code != kCheckFailed) {
        result.baseUrl = baseUrl_;
        result.fastMode = fastMode_;
        result.modificationChanged = modificationChanged_;
        result.externalApps = extApps_;
    }
    if (code == kCheckOk) {
        // Only kCheckOk moves the queue out and clears it, so a later report does not carry it
        // again.
        result.queue = std::move(queue_);
        result.totalBytes = totalDownloadSize_;
        queue_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        // Queued before the message is posted, so a result is waiting by the time the controller
        // handles msg::kCheckFinished.
        results_.push_back(std::move(result));
    }
    platform::PostMessage(window_, msg::kCheckFinished, 0, code);
}

std::optional<CheckResult> CCheckerThread::TakeResult() {
    std::lock_guard lock(mutex_);
    // Results come out oldest first, in the order their messages were posted.
    if (results_.empty()) return std::nullopt;
    CheckResult result = std::move(results_.front());
    results_.pop_front();
    return result;
}

void CCheckerThread::Run() {
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    RunSteps();
    std::lock_guard lock(mutex_);
    // Whichever way RunSteps returned, the event ends up signalled and closed.
    CloseEventLocked();
}

void CCheckerThread::RunSteps() {
    measures_.Clear();

    // In update mode the additional packs come from addpkg.dat; download-only keeps the names its
    // set-up gave.
    if (!downloadOnly_ && updateMode_) LoadAdditionalPacks();
    // The two manifests are independent of each other: the old one is read on a second thread
    // while this one reads the new one.
    std::thread oldReader;
    try {
        // ParseOld reads additionalPacks_, which is set before this thread starts, and writes
        // oldManifest_, oldFiles_ and fastMode_, which are read only after the join below.
        oldReader = std::thread([this] { ParseOld(); });
    } catch (const std::system_error&) {
        ParseOld();  // no second thread to be had: one after the other
    }
    const bool parsed = ParseNew();
    // Joined before any return, because destroying a joinable std::thread terminates the program.
    if (oldReader.joinable()) oldReader.join();
    if (!parsed) {
        Post(kCheckFailed);
        return;
    }
    if (Stopped()) return;

    {
        std::unique_lock lock(mutex_);
        eventOpen_ = true;
        eventSignaled_ = false;
        // The event is open before the report goes out: a Continue that comes before the wait
        // below is not lost.
        lock.unlock();
        Post(kCheckReady);
        lock.lock();
        // The predicate covers spurious wake-ups and a signal that came before the wait started.
        continueEvent_.wait(lock, [this] { return eventSignaled_; });
        if (stop_) return;
        // Copied under the lock, so Continue calls after this point do not change this run's
        // choice.
        chosen_ = chosenKeys_;
    }

    launcherNeeded_ = LauncherNeeded();
    // When the launcher must be replaced the run ends here without a queue, except in
    // download-only mode.
    if (launcherNeeded_ && !downloadOnly_) {
        Post(kCheckLauncherOnly);
        return;
    }
    // Added after the manifest's IGNORE entries; these protected entries are consulted only by the
    // cleanup scan.
    AddBuiltInProtected();
    Compare();
    if (Stopped()) return;  // a partial queue is no result
    // In the non-unchanged case, download-only skips the cleanup: newFiles_ then holds only add
    // packs' files, and using it as the cleanup map would remove the rest.
    if (!fastMode_ && cleanupAllowed_) {
        if (unchanged_) {
            // The old manifest knows no ext pack: the chosen applications' files are kept too.
            FileMap kept = oldFiles_;
            for (const auto& [key, file] : newFiles_) {
                if (file.type == ptExt && !Skipped(file)) kept.emplace(key, file);
            }
            CleanupScan(installFolder_, std::string(), kept);
        } else if (!downloadOnly_) {
            CleanupScan(installFolder_, std::string(), newFiles_);
        }
        if (Stopped()) return;
    }
    // The delete list applies only when the installation is not unchanged and the run is not
    // download-only.
    if (!downloadOnly_ && !unchanged_) ApplyDeleteList();

    Post(kCheckOk);
    std::lock_guard lock(mutex_);
    stop_ = true;
}

void CCheckerThread::LoadAdditionalPacks() {
    CRecordFile records(installFolder_ + "/addpkg.dat");
    // The names read from addpkg.dat in the installation folder replace any set given before.
    records.Read();
    additionalPacks_ = PackNameSet(records.Names().begin(), records.Names().end());
}

void CCheckerThread::ParseOld() {
    oldFiles_.clear();
    std::string error;
    // An old text that does not parse, such as empty text after an interrupted silent download,
    // turns fast mode off, since fast mode trusts the old manifest; oldFiles_ then stays empty.
    if (!oldManifest_.Parse(oldText_, error)) {
        fastMode_ = false;
        return;
    }
    ReadOldFileMap(oldManifest_, additionalPacks_, oldFiles_);
}

void CCheckerThread::ClearResults() {
    packs_.clear();
    newFiles_.clear();
    increments_.clear();
    protected_ = {};
    neededFiles_.clear();
    neededPacks_.clear();
    extApps_.clear();
    intApps_.clear();
}

bool CCheckerThread::ParseNew() {
    // Every run reads the manifest afresh, so nothing of an earlier run is counted twice.
    ClearResults();
    std::string error;
    if (!newManifest_.Parse(newText_, error)) {
        Log("Invalid update information: " + error);
        return false;
    }
    baseUrl_ = newManifest_.BaseUrl();
    // Reserves room for the increment entries that ReadNewPacks appends.
    increments_.reserve(newManifest_.IncrementCount());
    ReadNewPacks();

    ProtectedEntries entries;
    newManifest_.ReadProtected(entries);
    // Each IGNORE path that would leave the installation folder is logged and dropped; names are
    // taken as they are.
    for (const std::string& path : entries.paths) {
        std::string reason;
        if (IsRelativeInside(path, reason)) {
            protected_.paths.insert(path);
        } else {
            Log("Refused IGNORE entry (" + reason + ")");
        }
    }
    protected_.names = std::move(entries.names);
    return true;
}

void CCheckerThread::ReadNewPacks() {
    for (const pugi::xml_node& pack : newManifest_.Packs()) {
        const PackInfo info = CManifest::ReadPackInfo(pack);
        // A later pack with the same name under LowerLess replaces the earlier entry.
        packs_[info.file] = info;
        std::string appKey;
        if (info.type == ptExt) {
            ExtAppInfo app;
            if (ReadExtAppInfo(pack, language_, app)) {
                appKey = app.exec;
                extApps_.push_back(std::move(app));
            }
        } else if (info.type == ptInt) {
            IntAppInfo app;
            if (ReadIntAppInfo(pack, language_, app)) intApps_.push_back(std::move(app));
        } else if (info.type == ptAdd && additionalPacks_.count(info.file) == 0) {
            continue;
        } else if (info.type == ptUnknown) {
            continue;
        }
        // Each increment pack gets its entry before its files are read, so increments_.back()
        // below is its own.
        if (info.type == ptIncrement) increments_.push_back({});

        for (ManifestFile& file : CManifest::ReadPackFiles(pack)) {
            // Returns part-way on a stop; RunSteps checks Stopped before it uses anything read
            // here.
            if (Stopped()) return;
            std::string reason;
            if (!IsRelativeInside(file.path, reason)) {
                Log("Refused FILE entry of " + info.file + " (" + reason + ")");
                continue;
            }
            FileInfo record{
                std::move(file.path), info.file, appKey, info.type, file.crc, file.size};
            switch (info.type) {
                case ptFull:
                case ptExt:
                case ptInt:
                    // In download-only mode only add packs' files enter newFiles_, so the compare
                    // covers only them.
                    if (!downloadOnly_)
                        StoreFileInfo(newFiles_, std::move(file.key), std::move(record));
                    break;
                case ptAdd:
                    StoreFileInfo(newFiles_, std::move(file.key), std::move(record));
                    break;
                case ptIncrement: {
                    IncrementInfo& increment = increments_.back();
                    // The first stored file sets the increment's name, size and covers; an
                    // increment whose files were all refused keeps its default fields.
                    if (increment.files.empty()) {
                        increment.file = info.file;
                        increment.size = info.size;
                        increment.covers = 1;
                    }
                    StoreFileInfo(increment.files, std::move(file.key), std::move(record));
                    break;
                }
                case ptUnknown:
                    break;
            }
        }
    }
}

bool CCheckerThread::LauncherNeeded() const {
    LauncherInfo info;
    // No launcher information in the manifest, or no check set, counts as no launcher needed.
    if (!newManifest_.ReadLauncherInfo(info)) return false;
    return launcherCheck_ && launcherCheck_(info);
}

void CCheckerThread::AddBuiltInProtected() {
    // Folder entries end in '\\', the same form of key that CleanupScan builds for folders.
    for (const char* path : {"logs\\", "tmp\\", "avatars\\", "changes.dat"}) {
        protected_.paths.insert(path);
    }
    protected_.paths.insert(platform::LowerPath("Launcher.exe"));
    for (const char* path :
         {"guest.dat", "addpkg.dat", "update.xml", "update.sig", "silent.dat", "applist.dat",
          "ext\\"}) {
        protected_.paths.insert(path);
    }
    protected_.names.insert("history.db");
    // "*.txt" is matched as an extension pattern in ProtectedFile.
    protected_.names.insert("*.txt");
}

bool CCheckerThread::Skipped(const FileInfo& file) const {
    // Only ext files whose application key was not chosen are skipped; files of every other type
    // are compared.
    return file.type == ptExt && chosen_.count(file.appKey) == 0;
}

bool CCheckerThread::KeepsUnchosenCopy(const std::string& key) const {
    const auto declared = newFiles_.find(key);
    // Decides by the new manifest's declaration, so a file of an unchosen ext pack is kept even
    // when the cleanup map lacks it.
    return declared != newFiles_.end() && Skipped(declared->second);
}

bool CCheckerThread::OldInstallIntact() {
    // With no old file map, because the old manifest is missing or unparsable, there is nothing to
    // trust.
    if (oldFiles_.empty()) return false;
    // Stored for the report as well as used for the verdict here.
    modificationChanged_ = newManifest_.Modification() != oldManifest_.Modification();
    if (modificationChanged_) return false;
    // A fast check never counts as unchanged, so the walk over the files would be wasted.
    if (fastMode_) return false;
    unsigned counter = 0;
    for (const auto& [key, file] : oldFiles_) {
        YieldNowAndThen(counter);
        if (Stopped()) return true;
        if (Skipped(file)) continue;
        std::string full;
        // A refused path, or a file whose crc or size differs, makes the installation count as
        // changed.
        if (!Resolve(file.path, full, "FILE")) return false;
        if (!measures_.Matches(full, file.crc, file.size)) return false;
    }
    return true;
}

void CCheckerThread::Compare() {
    neededFiles_.clear();
    neededPacks_.clear();
    // Holds pointers into newFiles_, which stays unmodified for the rest of Compare.
    struct Candidate {
        const std::string* key;
        const FileInfo* file;
        std::string full;  // empty: refused, or not needed in fast mode
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> paths;
    unsigned counter = 0;
    for (const auto& [key, file] : newFiles_) {
        YieldNowAndThen(counter);
        if (Stopped()) return;
        if (Skipped(file)) continue;
        Candidate candidate{&key, &file, {}};
        // In fast mode no path is resolved, so full stays empty and the verdict comes from the old
        // map alone.
        if (!fastMode_ && Resolve(file.path, candidate.full, "FILE")) {
            paths.push_back(candidate.full);
        }
        candidates.push_back(std::move(candidate));
    }
    // The files are read on several threads; the verdicts are then taken in key order.
    if (!paths.empty()) measures_.MeasureAll(paths, [this] { return Stopped(); });
    if (Stopped()) return;
    // Fast mode trusts the old manifest: a file is current when the old file map has it with the
    // same crc and size. Both maps are in key order, so one pass over the old map finds them.
    auto old = oldFiles_.begin();
    for (const Candidate& candidate : candidates) {
        const FileInfo& file = *candidate.file;
        bool current = false;
        if (fastMode_) {
            while (old != oldFiles_.end() && old->first < *candidate.key) ++old;
            current = old != oldFiles_.end() && old->first == *candidate.key &&
                      old->second.crc == file.crc && old->second.size == file.size;
        } else {
            current =
                !candidate.full.empty() && measures_.Matches(candidate.full, file.crc, file.size);
            // A release may rename a file or folder in letter case only: the old spelling on
            // disk is renamed instead of downloading the file again.
            // An earlier file's rename may have brought this one into place too.
            if (!current && !candidate.full.empty() && !measures_.Get(candidate.full).readable) {
                const bool missing = platform::GetPathStatusNoFollow(candidate.full) ==
                                     platform::PathStatus::Missing;
                if (!missing || AlignLetterCase(installFolder_, file.path,
                                                [this](std::string_view line) { Log(line); })) {
                    measures_.Forget(candidate.full);
                    current = measures_.Matches(candidate.full, file.crc, file.size);
                }
            }
        }
        // Each out-of-date file is recorded with the pack that brings it.
        if (!current) neededFiles_.emplace_back(*candidate.key, file.pack);
    }
    // Computed after the loop; fast mode and a needed launcher rule out an unchanged installation.
    unchanged_ = OldInstallIntact() && !launcherNeeded_ && !fastMode_;
    if (!neededFiles_.empty()) {
        // The needed packs are those of the needed files; ChooseIncrement may swap the replaceable
        // ones for a single increment.
        for (const auto& needed : neededFiles_) neededPacks_.insert(needed.second);
        ChooseIncrement();
    }
    FillQueue();
}

bool CCheckerThread::IncrementMayReplace(const std::string& packName) const {
    const auto pack = packs_.find(packName);
    // A pack name not found in packs_ counts as replaceable.
    return pack == packs_.end() || (pack->second.type != ptExt && pack->second.type != ptAdd);
}

void CCheckerThread::ChooseIncrement() {
    // Files of ext and add packs never go into an increment: their own packages bring them,
    // whatever is chosen for the rest.
    bool anyReplaceable = false;
    // An increment missing any replaceable needed file loses covers; the break stops at the first
    // miss, so each increment logs at most once.
    for (IncrementInfo& increment : increments_) {
        for (const auto& needed : neededFiles_) {
            if (!IncrementMayReplace(needed.second)) continue;
            anyReplaceable = true;
            if (increment.files.count(needed.first) == 0) {
                if (increment.covers) {
                    Log("Increment " + increment.file + " not taken: it does not hold " +
                        needed.first);
                }
                increment.covers = 0;
                break;
            }
        }
    }
    // When every needed file belongs to an ext or add pack, no increment is considered.
    if (!anyReplaceable) return;
    const IncrementInfo* chosen = nullptr;
    std::int32_t bound = kIncrementSizeBound;
    for (const IncrementInfo& increment : increments_) {
        // The smallest covering increment under the bound wins; with sizes 500 and 300 both
        // covering, 300 is chosen, and on equal sizes the first in the manifest stays.
        if (increment.covers && increment.size < bound) {
            chosen = &increment;
            bound = increment.size;
        }
    }
    if (!chosen) return;
    // Sums the sizes of the packs the increment would replace: with needed full packs of 200 and
    // 150, an increment of 300 is taken, one of 400 is refused.
    std::int64_t replaced = 0;
    for (const std::string& name : neededPacks_) {
        if (!IncrementMayReplace(name)) continue;
        const auto pack = packs_.find(name);
        if (pack != packs_.end()) replaced += pack->second.size;
    }
    if (replaced < chosen->size) {
        Log("Increment " + chosen->file + " not taken: " + std::to_string(chosen->size) +
            " bytes, the packages it would replace " + std::to_string(replaced));
        return;
    }
    for (auto it = neededPacks_.begin(); it != neededPacks_.end();) {
        // Ext and add packs stay in the set beside the increment.
        it = IncrementMayReplace(*it) ? neededPacks_.erase(it) : std::next(it);
    }
    neededPacks_.insert(chosen->file);
}

namespace {

void AddDeclared(UnpackLimits& limits, std::int32_t size) {
    // Negative sizes count as 0; member keeps the largest single file and total the sum, so sizes
    // 10, -5 and 30 give member 30 and total 40.
    const auto bytes = static_cast<std::uint64_t>(std::max<std::int32_t>(size, 0));
    limits.limited = true;
    limits.member = std::max(limits.member, bytes);
    limits.total += bytes;
}

}  // namespace

// What each package's FILE elements declare, by package file name; a package listed twice
// may write what both list.
std::map<std::string, UnpackLimits, LowerLess> CCheckerThread::DeclaredSizes() const {
    std::map<std::string, UnpackLimits, LowerLess> limits;
    for (const pugi::xml_node& pack : newManifest_.Packs()) {
        // Names that differ only in letter case share one entry under LowerLess, and limited is
        // set even for a pack without files, whose total stays 0.
        UnpackLimits& own = limits[CManifest::ReadPackInfo(pack).file];
        own.limited = true;
        for (const ManifestFile& file : CManifest::ReadPackFiles(pack)) AddDeclared(own, file.size);
    }
    return limits;
}

void CCheckerThread::FillQueue() {
    queue_.clear();
    totalDownloadSize_ = 0;
    const auto declared = DeclaredSizes();
    for (const std::string& name : neededPacks_) {
        // Empty names, and names that have no pack entry, get no task.
        if (name.empty()) continue;
        const auto pack = packs_.find(name);
        if (pack == packs_.end()) continue;
        DownloadTask task;
        task.name = pack->second.file;
        task.crc = pack->second.crc;
        task.size = pack->second.size;
        task.sha256 = pack->second.sha256;
        // The range covers the whole package.
        task.rangeLength = pack->second.size;
        // A package whose manifest lists no files may write nothing but folders.
        const auto sizes = declared.find(task.name);
        task.unpackLimits = sizes != declared.end() ? sizes->second : UnpackLimits{true, 0, 0};
        // The total adds up the sizes of every queued package.
        totalDownloadSize_ += task.size;
        queue_.push_back(std::move(task));
    }
}

bool CCheckerThread::ProtectedFile(const std::string& relative, const std::string& name) const {
    // Checks the exact relative path, then the exact name, then the extension pattern: "notes.txt"
    // gives "*.txt", while a name like ".txt" with its dot first matches only exactly.
    if (protected_.paths.count(relative) || protected_.names.count(name)) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string pattern = "*";  // "*.txt" protects every name with that extension
    pattern.append(name, dot, std::string::npos);
    return protected_.names.count(pattern) > 0;
}

void CCheckerThread::CleanupScan(const std::string& folder, const std::string& relativeFolder,
                                 const FileMap& map) {
    if (Stopped()) return;
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder, entries);
    unsigned counter = 0;
    for (const platform::FolderEntry& entry : entries) {
        YieldNowAndThen(counter);
        if (Stopped()) return;
        const std::string name = platform::LowerPath(entry.name);
        const std::string full = folder + "/" + entry.name;
        // Relative keys are lower-case with '\\' between folders, for example "data\\maps\\a.bin",
        // the same form the file maps use.
        std::string relative = relativeFolder + name;
        if (entry.kind == platform::PathStatus::Folder) {
            relative += '\\';
            // A protected folder is skipped whole, without descending into it.
            if (protected_.paths.count(relative)) continue;
            if (!platform::FolderIsEmpty(full)) CleanupScan(full, relative, map);
            // Checked again after the recursion, so a folder emptied by the scan is removed along
            // with one that was already empty.
            if (platform::FolderIsEmpty(full)) platform::RemoveEmptyFolder(full);
            continue;
        }
        // Links are never followed: one is judged like a file and removed, not its target.
        if (entry.kind != platform::PathStatus::File &&
            entry.kind != platform::PathStatus::SymbolicLink) {
            continue;
        }
        // Files ending in .log are never removed.
        if (HasLogExtension(name)) continue;
        if (KeepsUnchosenCopy(relative)) continue;
        const auto known = map.find(relative);
        // A declared file stays only when it is a regular file with a matching crc and size; with
        // an empty map every file falls to the protected check, and declared files skip that
        // check.
        if (!map.empty() && known != map.end()) {
            // A damaged copy goes; the package brings it back.
            if (entry.kind == platform::PathStatus::File &&
                measures_.Matches(full, known->second.crc, known->second.size)) {
                continue;
            }
        } else if (ProtectedFile(relative, name)) {
            continue;
        }
        platform::DeleteFile(full);
        // Drops the cached measurement so later lookups do not see the deleted file's result.
        measures_.Forget(full);
    }
}

void CCheckerThread::ApplyDeleteList() {
    // Never at the root of a drive or of the file system.
    if (installFolder_.size() <= 3) return;
    std::vector<DeleteEntry> entries;
    if (!newManifest_.ReadDeleteList(entries)) return;
    for (const DeleteEntry& entry : entries) {
        std::string full;
        // Resolve logs and skips any entry that would leave the installation folder.
        if (!Resolve(entry.path, full, "DEL")) continue;
        // Removed through the folder held open below the installation: a link swapped in on
        // the way after the check leads nowhere. A name whose folder is gone is gone too.
        HeldName held;
        std::string reason;
        if (!ResolveInsideHeld(installFolder_, entry.path, false, held, reason)) continue;
        // A file entry removes a single name; any other entry removes the whole subtree.
        if (entry.isFile) {
            held.folder.DeleteEntry(held.name);
        } else {
            held.folder.DeleteSubtree(held.name);
        }
    }
}

bool CCheckerThread::Resolve(std::string_view relative, std::string& full, const char* what) const {
    std::string reason;
    // On refusal the reason is logged with the element name, as in "Refused DEL entry (...)".
    if (ResolveInside(installFolder_, relative, full, reason)) return true;
    Log(std::string("Refused ") + what + " entry (" + reason + ")");
    return false;
}
