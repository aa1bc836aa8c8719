/*
 * Drives the download phase of an update on the controller's thread. It keeps a queue of tasks
 * whose head is the current download, and each task is written through the temporary-file store
 * into a file named after its CRC and size. StartNext asks for the head's next byte range through
 * setup_.send; OnPart appends each arriving body and then either asks for the next range or, once
 * the stored size reaches the task's size, passes the file to OnFileComplete. A complete package
 * that passes its CRC, size and optional SHA-256 checks goes to the unpacker thread, a failed one
 * goes back to the end of the queue, and a verified launcher build stops all further downloads.
 * Continue resumes after a failed attempt from the bytes already stored, and a recorded write
 * failure blocks every request until TakeQueue takes a new queue.
 */
#include "update/download_orchestrator.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "image/file_version.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "update/launcher_check.h"
#include "update/release_signature.h"
#include "update/self_update.h"

namespace {

// Resume offsets are 32-bit: a stored size above INT32_MAX is held at INT32_MAX instead of
// wrapping to a negative value.
std::int32_t ClampToInt32(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
}

// A negative task size counts as 0, so comparisons with the unsigned stored size stay meaningful.
std::uint64_t SizeOf(const DownloadTask& task) {
    return static_cast<std::uint64_t>(std::max(task.size, 0));
}

}  // namespace

// unpacker_ gets a reference to store_; store_ is declared before it, so it is built first and
// destroyed last.
DownloadOrchestrator::DownloadOrchestrator(std::size_t storeSpillBound)
    : store_(storeSpillBound), unpacker_(store_) {}

DownloadOrchestrator::~DownloadOrchestrator() = default;

void DownloadOrchestrator::Configure(Setup setup) { setup_ = std::move(setup); }

// unpackerStarted_ takes the result of Start, so a start that fails is tried again on the next
// call, and an unpacker that started is never configured twice.
void DownloadOrchestrator::StartUnpacker() {
    if (unpackerStarted_) return;
    Log("Init/start unpack thread");
    unpacker_.Configure(setup_.installFolder, setup_.window, setup_.keepGoingOnWriteErrors,
                        setup_.unpackAtOnce);
    unpackerStarted_ = unpacker_.Start();
}

void DownloadOrchestrator::ReleaseUnpacker() { unpacker_.Release(); }

// Stop comes first so the thread being waited for has been told to finish; the wait ends after
// timeoutMs whether or not it has.
void DownloadOrchestrator::Stop(std::uint32_t timeoutMs) {
    unpacker_.Stop();
    unpacker_.Wait(timeoutMs);
}

// A package's name comes from its CRC and size: crc 0x1A2B with size 4096 gives tmp/00001A2B.4096,
// so tasks with the same CRC and size share one file; the launcher has its own path.
std::string DownloadOrchestrator::TempFileOf(const DownloadTask& task) const {
    if (platform::EqualsNoCase(task.name, kLauncherFileName)) {
        return LauncherTempFilePath(setup_.installFolder, launcher_);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%08X.%d", task.crc, task.size);
    return setup_.installFolder + "/tmp/" + name;
}

void DownloadOrchestrator::Stored(const std::string& file, std::uint64_t& size,
                                  std::uint32_t& crc) {
    size = 0;
    crc = 0;
    // Registering the file reads what an earlier run left in it.
    if (!store_.Query(file, size, crc)) {
        store_.Append(file, nullptr, 0);
        store_.Query(file, size, crc);
    }
}

// Clearing writeFailure_ lets StartNext and OnPart act again after a WriteFailed stop; the
// displayed and confirmed counts are left as they are.
void DownloadOrchestrator::TakeQueue(DownloadQueue queue, std::int64_t totalBytes) {
    writeFailure_ = {};
    queue_ = std::move(queue);
    counters_.total = totalBytes;
}

// Starts a launcher-only run from scratch: the queue, the counters and the confirmed bytes are
// dropped before the launcher task is measured against its temporary file.
void DownloadOrchestrator::QueueLauncher(const LauncherInfo& info, bool modificationChanged) {
    launcher_ = info;
    modificationChanged_ = modificationChanged;
    onlyLauncher_ = true;
    writeFailure_ = {};
    queue_.clear();
    counters_ = {};
    confirmed_ = 0;
    DownloadTask task = MakeLauncherTask(launcher_, AffiliateReport());
    const std::string file = TempFileOf(task);
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    Stored(file, stored, crc);
    // A complete file left by an earlier run is used only when it passes the same check as a
    // fresh download.
    if (stored > SizeOf(task) || (stored == SizeOf(task) && !LauncherImageVerified(file))) {
        store_.Reset(file);
        platform::DeleteFile(file);
        stored = 0;
    }
    // With size 1000 and 400 bytes stored, the request starts at 400 for 600 bytes, and 600 is
    // added to the total.
    task.rangeStart = ClampToInt32(stored);
    task.rangeLength = task.size - task.rangeStart;
    counters_.total += task.rangeLength;
    // Nothing is left to fetch, so the verified file goes straight to the unpacker as a copy and
    // the replacement is marked pending; no request is queued.
    if (task.rangeLength == 0) {
        ReportFinished(task, file, true, false);
        unpacker_.QueueCopy(file, kLauncherTempFileName);
        replacementPending_ = true;
    } else {
        queue_.push_back(task);
    }
}

// Each task resumes at its stored size. A file that is oversized, or full-length but failing the
// CRC or SHA-256 check, is deleted by ReportFinished, which sets rangeStart back to 0.
bool DownloadOrchestrator::ResumeFromDisk() {
    bool handedOver = false;
    counters_.unpackTotal = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        DownloadTask& task = *it;
        const std::string file = TempFileOf(task);
        std::uint64_t stored = 0;
        std::uint32_t crc = 0;
        Stored(file, stored, crc);
        counters_.unpackTotal += task.size;
        task.rangeStart = ClampToInt32(stored);
        if (stored > SizeOf(task) ||
            (stored == SizeOf(task) && (crc != task.crc || !DigestVerified(task, file)))) {
            ReportFinished(task, file, true, true);
        }
        task.rangeLength = task.size - task.rangeStart;
        task.partsReceived = 0;
        // With 400 of 1000 bytes stored: under progressFromZero the total drops by 400, so the bar
        // counts only new bytes; otherwise the 400 bytes are shown as already done.
        if (setup_.progressFromZero) {
            counters_.total -= task.rangeStart;
        } else {
            counters_.displayed += task.rangeStart;
        }
        // A file that is already complete and verified goes to the unpacker and leaves the queue;
        // erase returns the next element, so the loop must not advance again.
        if (task.rangeLength == 0) {
            ReportFinished(task, file, true, false);
            store_.Close(file);
            unpacker_.QueuePackage(file, task.unpackLimits);
            it = queue_.erase(it);
            handedOver = true;
            continue;
        }
        ++it;
    }
    // confirmed_ starts from the resumed bytes, so later parts are added on top of them.
    if (!setup_.progressFromZero) confirmed_ = counters_.displayed;
    return handedOver;
}

void DownloadOrchestrator::ReportFinished(DownloadTask& task, const std::string& file, bool fromTmp,
                                          bool damaged) {
    Log("Add task for unpacker: " + task.name);
    Log(std::string("  .. from ") + (fromTmp ? "tmp" : "received") + " file: " + file);
    // Only damaged files are discarded; the caller then derives rangeLength from the reset
    // rangeStart, so the whole file is fetched again.
    if (!damaged) return;
    Log("    .. warning: crc or size is not correct, file will be added to download queue");
    store_.Reset(file);
    platform::DeleteFile(file);
    task.rangeStart = 0;
}

DownloadStep DownloadOrchestrator::StartNext() {
    // After a failed write nothing is requested until TakeQueue clears the failure.
    if (writeFailure_.Failed()) return DownloadStep::Waiting;  // stopped
    // An empty queue tells the unpacker that no more packages will come.
    if (queue_.empty()) {
        unpacker_.Finish();
        return DownloadStep::AllQueued;
    }
    const DownloadTask& task = queue_.front();
    // A head that needs no more bytes is completed without sending a request.
    if (task.rangeStart == task.size && task.rangeLength == 0) return OnFileComplete();
    // The transport holds a response whole in memory, so a large remainder is asked for in
    // steps; each step ends short of the file, and the next one starts where the stored bytes
    // end. The range header names its last byte as start + length.
    std::int32_t length = task.rangeLength;
    // With the default step of 33554432 bytes, length becomes 33554431, and the range
    // start..start+33554431 covers exactly 33554432 bytes.
    if (setup_.rangeRequestBytes > 0 && length > setup_.rangeRequestBytes) {
        length = setup_.rangeRequestBytes - 1;
    }
    // A task without its own URL is fetched from the download path followed by its name.
    const std::string url = task.url.empty() ? downloadPath_ + task.name : task.url;
    if (!setup_.send || !setup_.send(url, task.body, task.rangeStart, length)) {
        return DownloadStep::RequestFailed;
    }
    return DownloadStep::Waiting;
}

DownloadStep DownloadOrchestrator::OnPart(const CBuffer& body, PartKind kind) {
    if (queue_.empty() || writeFailure_.Failed()) return DownloadStep::Waiting;
    if (body.Size() == 0) {
        // A completed request without a body would leave the download waiting for nothing:
        // it counts as a failed attempt, so it is retried and, in the end, reported.
        return kind == PartKind::Complete ? DownloadStep::RequestFailed : DownloadStep::Waiting;
    }
    // Any bytes that arrive count as progress, so the attempt counter starts over.
    attempts_ = 0;
    DownloadTask& task = queue_.front();
    ++task.partsReceived;
    confirmed_ += static_cast<std::int64_t>(body.Size());
    counters_.displayed = confirmed_;
    Log("filePartReceived: file: " + task.name + " (part size: " + std::to_string(body.Size()) +
        ")");
    const std::string file = TempFileOf(task);
    int error = 0;
    const bool appended = store_.Append(file, body.Data(), body.Size(), &error);
    if (!appended && error != 0) {
        // The bytes are gone from memory too: going on would leave a hole in the file.
        writeFailure_ = {error, file};
        Log("Cannot write the downloaded bytes to " + writeFailure_.Describe());
        return DownloadStep::WriteFailed;
    }
    // A part of a failed request, or an append that failed without a system error, only waits for
    // what comes next.
    if (kind != PartKind::Complete || !appended) return DownloadStep::Waiting;
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    store_.Query(file, stored, crc);
    // A stepped range request ended short of the file, so the next step is asked for at once and
    // is not counted as an attempt.
    if (stored < SizeOf(task)) {
        attempts_ = 0;
        return Continue();
    }
    return OnFileComplete();
}

DownloadStep DownloadOrchestrator::OnFileComplete() {
    if (queue_.empty()) return DownloadStep::Waiting;
    // damage_ is cleared so that DamageReason describes only this file.
    damage_.clear();
    DownloadTask task = queue_.front();
    queue_.pop_front();
    const std::string file = TempFileOf(task);
    store_.Close(file);
    if (platform::EqualsNoCase(task.name, kLauncherFileName)) {
        if (OnLauncherComplete(task) == DownloadStep::Damaged) return DownloadStep::Damaged;
    } else if (platform::EndsWithNoCase(task.name, ".pkg")) {
        std::uint64_t stored = 0;
        std::uint32_t crc = 0;
        store_.Query(file, stored, crc);
        if (stored == SizeOf(task) && crc == task.crc && DigestVerified(task, file)) {
            ReportFinished(task, file, false, false);
            unpacker_.QueuePackage(file, task.unpackLimits);
        } else if (writeFailure_.Failed()) {
            return DownloadStep::WriteFailed;
        } else {
            ReportFinished(task, file, false, true);
            // The package's bytes leave both counters, since the package is fetched again in full:
            // a 1000-byte package takes 1000 off confirmed and displayed.
            confirmed_ -= task.size;
            counters_.displayed -= task.size;
            task.rangeLength = task.size;
            task.partsReceived = 0;
            queue_.push_back(task);
            return DownloadStep::Damaged;
        }
    }
    // Once a launcher build is waiting to replace the running one, the rest of the queue is
    // dropped and StartNext ends with AllQueued.
    if (replacementPending_) queue_.clear();
    return StartNext();
}

// A launcher build that fails its check is queued again by QueueLauncher, which resets the queue
// and counters, and its file is then discarded.
DownloadStep DownloadOrchestrator::OnLauncherComplete(DownloadTask& task) {
    const std::string file = TempFileOf(task);
    ReportFinished(task, file, false, false);
    if (LauncherImageVerified(file)) {
        unpacker_.QueueCopy(file, kLauncherTempFileName);
        replacementPending_ = true;
        return DownloadStep::Waiting;
    }
    store_.Reset(file);
    QueueLauncher(launcher_, modificationChanged_);
    ReportFinished(task, file, false, true);
    return DownloadStep::Damaged;
}

// Without requireSha256 the launcher check alone decides. With it, the image must also match the
// manifest's SHA-256 and must not be older than the running build; damage_ records which test
// failed.
bool DownloadOrchestrator::LauncherImageVerified(const std::string& file) {
    // The file is about to be run: everything buffered goes to disk and the bytes on disk are
    // the ones checked.
    std::string image;
    if (!store_.Flush() || !platform::ReadWholeFile(file, image) ||
        !VerifyLauncherImage(image, launcher_, modificationChanged_)) {
        return false;
    }
    if (!setup_.requireSha256) return true;
    if (!MatchesSha256(image, launcher_.sha256)) {
        damage_ =
            std::string(kLauncherFileName) + ": its SHA-256 differs from the signed manifest's";
    } else if (LauncherImageRollback(image, OwnFileVersion())) {
        damage_ = std::string(kLauncherFileName) + ": the build is older than the running " +
                  FormatFileVersion(OwnFileVersion()) + " and is not installed";
    } else {
        return true;
    }
    Log("    .. " + damage_);
    return false;
}

// The whole file is mapped through the store, so any bytes the store still buffers are included in
// the hash.
bool DownloadOrchestrator::DigestVerified(const DownloadTask& task, const std::string& file) {
    if (!setup_.requireSha256) return true;
    platform::MappedFile mapped;
    int writeError = 0;
    if (!store_.MapWhole(file, mapped, &writeError)) {
        if (writeError != 0) {
            // Its last bytes cannot reach the disk: the download stops, it is not damaged.
            writeFailure_ = {writeError, file};
            Log("Cannot write the downloaded bytes to " + writeFailure_.Describe());
            return false;
        }
        damage_ = task.name + ": the downloaded file cannot be read for its SHA-256";
    } else if (!MatchesSha256(
                   std::string_view(reinterpret_cast<const char*>(mapped.Data()), mapped.Size()),
                   task.sha256)) {
        damage_ = task.name + ": its SHA-256 differs from the signed manifest's";
    } else {
        return true;
    }
    Log("    .. " + damage_);
    return false;
}

// In-flight bytes only move the display; confirmed bytes move confirmed_ and reset the display to
// it, which drops the in-flight estimate.
void DownloadOrchestrator::OnProgress(std::int64_t bytes, ProgressKind kind) {
    if (kind == ProgressKind::InFlight) {
        counters_.displayed += bytes;
    } else {
        confirmed_ += bytes;
        counters_.displayed = confirmed_;
    }
}

// attempts_ is raised by CountFailedAttempt, not here; once six failed attempts are counted, the
// retries end with OutOfAttempts.
DownloadStep DownloadOrchestrator::Continue() {
    if (attempts_ >= kMaxAttempts) return DownloadStep::OutOfAttempts;
    Log("continue downloading attempt #" + std::to_string(attempts_));
    if (queue_.empty()) return DownloadStep::Waiting;
    DownloadTask& task = queue_.front();
    std::uint64_t stored = 0;
    std::uint32_t crc = 0;
    // The resume point is recomputed from what the store holds, so bytes kept from the failed
    // request are not asked for again.
    Stored(TempFileOf(task), stored, crc);
    task.rangeStart = ClampToInt32(stored);
    task.rangeLength = task.size - task.rangeStart;
    if (setup_.onAttempt) setup_.onAttempt(attempts_);
    return StartNext();
}
