// CUnpackerThread: the worker that writes verified packages and downloaded files into the
// installation folder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/messages.h"
#include "common/safe_path.h"
#include "common/thread.h"
#include "platform/types.h"
#include "update/temp_file_store.h"
#include "update/unpack_limits.h"
#include "update/write_failure.h"

class ArchiveReader;

namespace platform {
class MappedFile;
class OutputFile;
}  // namespace platform

// One piece of work: a package (an archive unpacked into the installation folder) or a copy (a
// downloaded file written under a name relative to the installation folder).
struct UnpackTask {
    std::string source;       // path of the temporary file
    std::string destination;  // copy: name relative to the installation folder; package: empty
    bool isPackage = false;
    UnpackLimits limits;  // package: what its members may write
};

// Owns the unpack queue, the error text, the current entry name and the unpacked total, all
// guarded by mutex_ together with the configuration and the flags. Reads the downloads from the
// temporary-file store it is given (which has its own lock) and consumes them once unpacked. The
// controller's (dialog) thread configures it, queues tasks and stops it; the worker thread (Run)
// unpacks and reports to the controller's window with posted messages:
// msg::kUnpackFinished (lParam kUnpackOk, kUnpackFailed or kUnpackWriteFailed) and
// msg::kUnpackProgress (lParam = bytes unpacked so far, including the current package's share).
class CUnpackerThread : public CThread {
public:
    static constexpr platform::LPARAM kUnpackOk = 0;
    static constexpr platform::LPARAM kUnpackFailed = 1;       // error text set
    static constexpr platform::LPARAM kUnpackWriteFailed = 2;  // a file could not be written
    static constexpr std::uint32_t kProgressIntervalMs = 55;

    // The store must outlive the worker.
    explicit CUnpackerThread(TempFileStore& store);
    // Stops the worker (flushing the store) and waits for it.
    ~CUnpackerThread() override;

    // Sets where and how to unpack; clears the stop flag and the unpacked total and lets the
    // store take downloads again. With unpackNow
    // clear, queued tasks wait for Release (or are dropped by Finish).
    void Configure(std::string installFolder, platform::HWND window, bool ignoreWriteErrors,
                   bool unpackNow);
    // Nothing is queued while stopped.
    void QueuePackage(const std::string& path, const UnpackLimits& limits = {});
    void QueueCopy(const std::string& path, const std::string& destination);
    // Turns unpack-now on, so the collected tasks are unpacked.
    void Release();
    // No more tasks will come: once the queue is done, msg::kUnpackFinished with kUnpackOk is
    // posted. With unpack-now clear the collected tasks are dropped first.
    void Finish();
    // Shutdown or failure: the worker stops at the next check, the store is flushed so buffered
    // download bytes reach their files and takes no more. The caller then waits (Wait).
    void Stop();
    std::string ErrorText() const;
    // Why the archive reader refused the package, or for a write failure the file and the
    // system's reason (or why its name was refused), as one line that logs put after the error
    // text; empty when nobody gave a reason.
    std::string ErrorReason() const;
    // After kUnpackWriteFailed: the file that could not be written and the system's error; not
    // Failed() when there was no system error (a refused name, a folder in the file's place).
    WriteFailure WriteError() const;
    std::string CurrentEntryName() const;
    std::int64_t UnpackedTotal() const;

protected:
    void Run() override;

private:
    // Pushes data chunks to a sink; false when the data is damaged or the sink refused a chunk.
    using Sink = std::function<bool(const void*, std::size_t)>;
    using Source = std::function<bool(const Sink&)>;
    enum class WriteResult { Written, Skipped, Failed, DataDamaged };

    bool ProcessTask(const UnpackTask& task);
    // Writes the package's entries in the archive's order, whatever its format.
    bool UnpackPackage(const std::string& path, const platform::MappedFile& file,
                       UnpackBudget& budget);
    // Reports the package refused at opening or at its current entry for reason, worded as its
    // format's failures always were; returns false.
    bool FailPackage(const ArchiveReader& reader, const std::string& path, bool opening,
                     const std::string& reason);
    // Writes one member under its name relative to the installation folder. Failed has been
    // reported; DataDamaged (the source failed) is for the caller to report.
    // unixMode: the member's permission bits when the archive was made on Unix, else 0.
    WriteResult WriteMember(const std::string& name, const Source& source,
                            const platform::MappedFile& file, std::uint32_t unixMode = 0);
    // Creates a folder entry; false (reported) when its name leads out of the folder.
    bool CreateMemberFolder(const std::string& name);
    // Creates the temporary file that becomes full; false when the target cannot be replaced.
    // failure says what could not be written and why.
    bool CreateTarget(const HeldName& target, platform::OutputFile& out, std::string& temporary,
                      WriteFailure& failure);
    // Counts bytes read from the mapped package and gives its pages back every so often.
    void CountRead(std::size_t bytes, const platform::MappedFile& file);
    void ReportProgress(std::size_t done, std::size_t count, std::uint64_t packageLength);
    void PostProgress(std::int64_t bytes);
    void SetCurrentEntry(const std::string& name);
    // Sets the stop flag, flushes the store, sets the error text, the reason (the reader's, or
    // the failed write's description when no reason is given) and the write failure, and posts
    // msg::kUnpackFinished.
    void Fail(const std::string& text, platform::LPARAM code, const std::string& reason = {},
              const WriteFailure& write = {});
    void Signal();  // under the lock
    bool Stopped() const;

    mutable std::mutex mutex_;  // guards every member below
    std::condition_variable workEvent_;
    bool workSignaled_ = false;  // the manual-reset work event
    std::string installFolder_;
    platform::HWND window_ = 0;
    bool stop_ = false;
    bool finish_ = false;
    std::deque<UnpackTask> queue_;
    std::string errorText_;
    std::string errorReason_;
    WriteFailure writeFailure_;
    std::string currentEntry_;
    TempFileStore& store_;  // not owned; has its own lock
    std::int64_t unpackedTotal_ = 0;
    bool ignoreWriteErrors_ = false;
    bool unpackNow_ = false;
    bool progressPosted_ = false;  // lastProgressTick_ holds the time of a post
    std::uint32_t lastProgressTick_ = 0;

    // Used by the worker thread only.
    // Bytes read from the mapped package since its pages were last given back.
    std::uint64_t bytesSinceDrop_ = 0;
    unsigned temporaryCounter_ = 0;  // makes the temporary names of one process unique
};
