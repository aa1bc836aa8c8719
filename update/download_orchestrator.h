// DownloadOrchestrator: the download phase of an update, from the queue the installation check
// filled to the packages handed to the unpacker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/buffer.h"
#include "common/log_sink.h"
#include "platform/types.h"
#include "update/download_task.h"
#include "update/downloader.h"
#include "update/manifest.h"
#include "update/temp_file_store.h"
#include "update/unpacker_thread.h"
#include "update/write_failure.h"

// Sends one range request: the URL, the POST body (empty: GET), the first byte and the length.
// False when it could not be sent.
using RangeSender = std::function<bool(const std::string& url, const std::string& body,
                                       std::int32_t start, std::int32_t length)>;

// What the controller does next after a call into the orchestration.
enum class DownloadStep {
    Waiting,        // a request is on its way, or nothing to do until the next report
    RequestFailed,  // the request could not be sent, or came back empty: a failed attempt
    AllQueued,      // nothing is left to download; the unpacker reports when it is done
    Damaged,        // a download failed its check; it is queued again: ask the user to retry
    OutOfAttempts,  // the attempts are used up: ask the user
    // Received bytes could not be written to their temporary file (a full disk, no rights, ...):
    // the download stops, nothing more is requested until a new queue is taken; WriteError()
    // says why.
    WriteFailed,
};

// The byte counters of the progress display.
struct DownloadCounters {
    std::int64_t total = 0;        // bytes to download
    std::int64_t displayed = 0;    // stored plus the request in flight
    std::int64_t unpackTotal = 0;  // sizes of the packages of this run, for the unpack share
};

// Owns the download queue (its head is the current download), the byte counters, the attempt
// counter shared by the manifest and range retries, the temporary-file store the downloads go
// through and the unpacker that reads it, the launcher build being downloaded and the address
// the downloads come from. Everything runs on the controller's (dialog) thread except the
// unpacker's own thread, which reports to the dialog window (msg::kUnpackFinished and
// msg::kUnpackProgress) and shares only the store, which has its own lock.
class DownloadOrchestrator {
public:
    // Failed requests in a row before the retries stop and the user is asked.
    static constexpr int kMaxAttempts = 6;

    struct Setup {
        std::string installFolder;
        platform::HWND window = 0;            // receives the unpacker's reports
        bool keepGoingOnWriteErrors = false;  // a client's download request
        bool progressFromZero = false;        // resumed bytes do not count as done
        // Packages are unpacked as they arrive; clear (a silent download), they are collected
        // until ReleaseUnpacker, and left in the temporary folder when the downloads end first.
        bool unpackAtOnce = true;
        // Bytes of a package asked for in one request (the next request continues where the
        // stored bytes end); bounds the memory a response holds. 0: the whole remainder.
        std::int32_t rangeRequestBytes = 32 << 20;
        RangeSender send;
        // Called with the attempt counter before a retry goes out (the controller shows it).
        std::function<void(int attempts)> onAttempt;
        LogSink log;
        // Release signatures are on: every package must also match the SHA-256 its task
        // carries, and a launcher build its SHA-256 and be no older than the running launcher.
        bool requireSha256 = false;
    };

    explicit DownloadOrchestrator(std::size_t storeSpillBound = TempFileStore::kDefaultSpillBound);
    ~DownloadOrchestrator();
    DownloadOrchestrator(const DownloadOrchestrator&) = delete;
    DownloadOrchestrator& operator=(const DownloadOrchestrator&) = delete;

    void Configure(Setup setup);
    // Text before a task's name in its URL.
    void SetDownloadPath(std::string path) { downloadPath_ = std::move(path); }
    const std::string& DownloadPath() const { return downloadPath_; }
    // Starts the unpacker on the first call ("Init/start unpack thread").
    void StartUnpacker();
    // Lets a collecting unpacker unpack what it holds and whatever comes later.
    void ReleaseUnpacker();

    // The installation check's queue and its total replace what was queued.
    void TakeQueue(DownloadQueue queue, std::int64_t totalBytes);
    // Only the launcher is replaced: its build is queued (or, complete on disk and verified,
    // handed over at once). modificationChanged relaxes the build's check like the check did.
    void QueueLauncher(const LauncherInfo& info, bool modificationChanged);
    // Picks up what an earlier run left in the temporary files: finished packages go to the
    // unpacker, damaged ones start again. True when a package was handed over that way.
    bool ResumeFromDisk();
    bool Empty() const { return queue_.empty(); }
    const DownloadQueue& Queue() const { return queue_; }
    const DownloadCounters& Counters() const { return counters_; }
    // The name of the current download; empty when nothing is queued.
    std::string CurrentName() const { return queue_.empty() ? std::string() : queue_.front().name; }

    // Asks for the next range of the head of the queue, or finishes when nothing is left.
    DownloadStep StartNext();
    DownloadStep OnPart(const CBuffer& body, PartKind kind);
    DownloadStep OnFileComplete();
    void OnProgress(std::int64_t bytes, ProgressKind kind);
    // After a failed attempt: asks again from where the stored bytes end.
    DownloadStep Continue();

    // The temporary file and the system's error of the write that stopped the download; not
    // Failed() while the download goes on.
    const WriteFailure& WriteError() const { return writeFailure_; }

    int Attempts() const { return attempts_; }
    void SetAttempts(int attempts) { attempts_ = attempts; }
    void CountFailedAttempt() { ++attempts_; }

    // A verified launcher build waits to replace the running one (after unpacking).
    bool ReplacementPending() const { return replacementPending_; }
    bool OnlyLauncher() const { return onlyLauncher_; }

    // The unpacker's reason and the entry it was writing, after a failure report; the archive
    // reader's own reason, when it gave one, for the line after UnpackError.
    std::string UnpackError() const { return unpacker_.ErrorText(); }
    // Why the last download was found damaged, when a digest or version check (not the CRC or
    // size) refused it; empty otherwise.
    const std::string& DamageReason() const { return damage_; }
    std::string UnpackReason() const { return unpacker_.ErrorReason(); }
    std::string UnpackEntry() const { return unpacker_.CurrentEntryName(); }
    // The file and the system's error, when the unpacker stopped because a write failed.
    WriteFailure UnpackWriteError() const { return unpacker_.WriteError(); }
    // Shutdown: stops the unpacker (its buffered bytes reach their files) and waits for it.
    void Stop(std::uint32_t timeoutMs);

private:
    std::string TempFileOf(const DownloadTask& task) const;
    // The size stored for the file and its CRC-32, registering the file first.
    void Stored(const std::string& file, std::uint64_t& size, std::uint32_t& crc);
    // Logs a finished download; with damaged set the file is discarded (deleted, its store entry
    // reset) and the task starts again at 0.
    void ReportFinished(DownloadTask& task, const std::string& file, bool fromTmp, bool damaged);
    bool LauncherImageVerified(const std::string& file);
    // With requireSha256: whether the complete file matches the task's SHA-256 (damage_ says
    // why not, or writeFailure_ when its buffered bytes cannot be written). True without
    // requireSha256.
    bool DigestVerified(const DownloadTask& task, const std::string& file);
    DownloadStep OnLauncherComplete(DownloadTask& task);
    void Log(std::string_view line) const { setup_.log(line); }

    Setup setup_;
    std::string downloadPath_;
    DownloadQueue queue_;
    DownloadCounters counters_;
    std::int64_t confirmed_ = 0;  // stored in temporary files
    int attempts_ = 0;
    LauncherInfo launcher_;  // the build being downloaded, when onlyLauncher_
    bool modificationChanged_ = false;
    bool onlyLauncher_ = false;
    bool replacementPending_ = false;
    std::string damage_;
    // The store outlives the unpacker that reads it.
    TempFileStore store_;
    CUnpackerThread unpacker_;
    bool unpackerStarted_ = false;
    WriteFailure writeFailure_;  // Failed(): stopped by a failed write
};
