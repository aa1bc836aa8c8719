#include "update/unpacker_thread.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "archive/archive_reader.h"
#include "common/messages.h"
#include "common/safe_path.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/leftovers.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

// Pieces in which in-memory data goes to a file.
constexpr std::size_t kChunkSize = 1u << 20;
// The mapped package's pages are given back after this many bytes were read from it, so a
// package far larger than memory never becomes resident as a whole.
constexpr std::uint64_t kDropStep = 64u << 20;

bool PushChunks(const std::uint8_t* data, std::size_t size,
                const std::function<bool(const void*, std::size_t)>& sink) {
    for (std::size_t done = 0; done < size; done += kChunkSize) {
        if (!sink(data + done, std::min(kChunkSize, size - done))) return false;
    }
    return true;
}

// A reader's reason as one log line: an entry name from the archive may hold line breaks or other
// control characters.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

CUnpackerThread::CUnpackerThread(TempFileStore& store) : store_(store) {}

CUnpackerThread::~CUnpackerThread() {
    Stop();
    Wait(platform::kInfinite);
}

void CUnpackerThread::Configure(std::string installFolder, platform::HWND window,
                                bool ignoreWriteErrors, bool unpackNow) {
    std::lock_guard lock(mutex_);
    installFolder_ = std::move(installFolder);
    window_ = window;
    ignoreWriteErrors_ = ignoreWriteErrors;
    unpackNow_ = unpackNow;
    stop_ = false;
    unpackedTotal_ = 0;
    store_.AllowAppends();
}

void CUnpackerThread::QueuePackage(const std::string& path, const UnpackLimits& limits) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    queue_.push_back(UnpackTask{path, std::string(), true, limits});
    if (unpackNow_) Signal();
}

void CUnpackerThread::QueueCopy(const std::string& path, const std::string& destination) {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    queue_.push_back(UnpackTask{path, destination, false, {}});
    if (unpackNow_) Signal();
}

void CUnpackerThread::Release() {
    std::lock_guard lock(mutex_);
    if (unpackNow_) return;
    unpackNow_ = true;
    Signal();
}

void CUnpackerThread::Finish() {
    std::lock_guard lock(mutex_);
    finish_ = true;
    if (!unpackNow_) queue_.clear();
    Signal();
}

void CUnpackerThread::Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    store_.StopAppends();
    Signal();
}

std::string CUnpackerThread::ErrorText() const {
    std::lock_guard lock(mutex_);
    return errorText_;
}

std::string CUnpackerThread::ErrorReason() const {
    std::lock_guard lock(mutex_);
    return errorReason_;
}

WriteFailure CUnpackerThread::WriteError() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

std::string CUnpackerThread::CurrentEntryName() const {
    std::lock_guard lock(mutex_);
    return currentEntry_;
}

std::int64_t CUnpackerThread::UnpackedTotal() const {
    std::lock_guard lock(mutex_);
    return unpackedTotal_;
}

void CUnpackerThread::Signal() {
    workSignaled_ = true;
    workEvent_.notify_all();
}

bool CUnpackerThread::Stopped() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void CUnpackerThread::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            workEvent_.wait(lock, [this] { return workSignaled_; });
            if (stop_) return;
        }
        for (;;) {
            UnpackTask task;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) break;
                task = queue_.front();
            }
            if (!ProcessTask(task)) return;  // the failure was reported (or we were stopped)
            {
                std::lock_guard lock(mutex_);
                if (!queue_.empty()) queue_.pop_front();
            }
            platform::YieldThread();
        }
        platform::HWND finishedWindow = 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_) continue;
            if (finish_) {
                errorText_.clear();
                errorReason_.clear();
                writeFailure_ = {};
                finish_ = false;
                finishedWindow = window_;
            } else if (queue_.empty()) {
                // A task queued after the queue was seen empty keeps the event signalled.
                workSignaled_ = false;
            }
        }
        if (finishedWindow)
            platform::PostMessage(finishedWindow, msg::kUnpackFinished, 0, kUnpackOk);
    }
}

bool CUnpackerThread::ProcessTask(const UnpackTask& task) {
    if (Stopped()) return false;
    platform::MappedFile file;
    int writeError = 0;
    const bool opened = store_.MapWhole(task.source, file, &writeError);
    if (!opened && writeError != 0) {
        // The download's last bytes cannot reach its temporary file.
        Fail("pkg/bin file can't be write : " + task.source, kUnpackWriteFailed, {},
             {writeError, task.source});
        return false;
    }
    if (!opened) {
        Fail("pkg/bin file can not be open", kUnpackFailed);
        return false;
    }
    bytesSinceDrop_ = 0;

    bool ok = false;
    if (task.isPackage) {
        UnpackBudget budget(task.limits);
        ok = UnpackPackage(task.source, file, budget);
    } else {
        const Source source = [&file](const Sink& sink) {
            return PushChunks(file.Data(), file.Size(), sink);
        };
        // The bytes are in memory already, so the source cannot fail.
        ok = WriteMember(task.destination, source, file) != WriteResult::Failed;
    }
    if (!ok) return false;

    std::int64_t total = 0;
    {
        std::lock_guard lock(mutex_);
        store_.Consume(task.source);
        unpackedTotal_ += static_cast<std::int64_t>(file.Size());
        total = unpackedTotal_;
    }
    PostProgress(total);
    return true;
}

bool CUnpackerThread::UnpackPackage(const std::string& path, const platform::MappedFile& file,
                                    UnpackBudget& budget) {
    const std::unique_ptr<ArchiveReader> reader =
        MakeArchiveReader(PackageFormat(file.Data(), file.Size()));
    if (!reader->Open(file.Data(), file.Size())) {
        return FailPackage(*reader, path, true, reader->Error());
    }
    // A ZIP package without entries is taken for a broken download; a RAR one unpacks as nothing.
    if (reader->Format() == ArchiveFormat::Zip && reader->EntryCount() == 0) {
        return FailPackage(*reader, path, true, "no entries");
    }
    const std::size_t count = reader->EntryCount();
    for (std::size_t done = 0; !Stopped(); ++done) {
        ReportProgress(done, count, file.Size());
        const ArchiveStep step = reader->Next();
        const ArchiveEntry& entry = reader->Current();
        SetCurrentEntry(entry.name);
        if (step == ArchiveStep::End) return true;
        if (step == ArchiveStep::Refused) return FailPackage(*reader, path, false, reader->Error());
        if (entry.IsFolder()) {
            if (!CreateMemberFolder(entry.name)) return false;
            continue;
        }
        // What the headers say is checked before any file is touched; the data (its size and
        // checksums) while it is written, and a damaged member never replaces a file.
        if (!budget.Admit(entry.name, entry.size)) {
            return FailPackage(*reader, path, false, budget.Exceeded());
        }
        const Source source = budget.Counted(
            entry.name, [&reader](const Sink& sink) { return reader->Extract(sink); });
        switch (WriteMember(entry.name, source, file, entry.unixMode)) {
            case WriteResult::Written:
            case WriteResult::Skipped:
                break;
            case WriteResult::Failed:
                return false;
            case WriteResult::DataDamaged:
                return FailPackage(*reader, path, false,
                                   budget.Exceeded().empty() ? reader->Error() : budget.Exceeded());
        }
    }
    return false;  // stopped
}

bool CUnpackerThread::FailPackage(const ArchiveReader& reader, const std::string& path,
                                  bool opening, const std::string& reason) {
    // A RAR package's reason is logged on a line of its own; a ZIP package's is part of the
    // error text, with the entry's name once an entry was reached.
    if (reader.Format() == ArchiveFormat::Rar) {
        Fail((opening ? "pkg(rar) file error or empty : " : "pkg(rar) unpack error : ") + path,
             kUnpackFailed, reason);
    } else if (opening) {
        Fail("pkg file error or empty : " + path + " (" + reason + ")", kUnpackFailed);
    } else {
        Fail("pkg unpack error : " + path + " (" + reader.Current().name + ": " + reason + ")",
             kUnpackFailed);
    }
    return false;
}

CUnpackerThread::WriteResult CUnpackerThread::WriteMember(const std::string& name,
                                                          const Source& source,
                                                          const platform::MappedFile& file,
                                                          std::uint32_t unixMode) {
    std::string root;
    bool ignoreWriteErrors = false;
    {
        std::lock_guard lock(mutex_);
        root = installFolder_;
        ignoreWriteErrors = ignoreWriteErrors_;
    }
    std::string full;
    std::string refusal;
    if (!ResolveInside(root, name, full, refusal)) {
        // Never written, whatever the error policy: the name itself is unacceptable.
        Fail("unpacker: file can't be create : " + name, kUnpackWriteFailed, refusal);
        return WriteResult::Failed;
    }

    // Everything from here on goes through the folder held open below the root: a link swapped in
    // on the way after the check above fails the open instead of leading the write out.
    HeldName target;
    platform::OutputFile out;
    std::string temporary;
    WriteFailure failure{0, full};
    if (!ResolveInsideHeld(root, name, true, target, refusal) ||
        !CreateTarget(target, out, temporary, failure)) {
        if (!ignoreWriteErrors) {
            Fail("unpacker: file can't be create : " + name, kUnpackWriteFailed,
                 failure.Failed() ? std::string() : full + ": " + refusal, failure);
            return WriteResult::Failed;
        }
        // Skipped; its data is still read, so damage shows as for any other entry.
        const bool intact = source([&](const void*, std::size_t size) {
            CountRead(size, file);
            return true;
        });
        return intact ? WriteResult::Skipped : WriteResult::DataDamaged;
    }

    bool writeFailed = false;
    const bool intact = source([&](const void* data, std::size_t size) {
        CountRead(size, file);
        if (!writeFailed && !out.Write(data, size, &failure.error)) writeFailed = true;
        // With the error policy on, the rest is read (and checked) but no longer written.
        return !writeFailed || ignoreWriteErrors;
    });
    // An archive made on Unix says which files are programs; of its bits only the execute ones
    // are taken (never setuid, setgid, sticky or others' write). A program is also known by its
    // ".exe" name, the only sign archives made elsewhere carry.
    if (unixMode != 0) out.ApplyExecuteBits(unixMode);
    if (platform::EndsWithNoCase(name, ".exe")) out.SetExecutable();
    if (!out.Close(writeFailed ? nullptr : &failure.error)) writeFailed = true;
    if (writeFailed) {
        target.folder.DeleteEntry(temporary);
        if (!ignoreWriteErrors) {
            Fail("unpacker: file can't be write : " + name, kUnpackWriteFailed, {}, failure);
            return WriteResult::Failed;
        }
        return intact ? WriteResult::Written : WriteResult::DataDamaged;
    }
    if (!intact) {
        target.folder.DeleteEntry(temporary);  // a damaged member never replaces the file
        return WriteResult::DataDamaged;
    }
    if (!target.folder.RenameEntry(temporary, target.name, &failure.error)) {
        target.folder.DeleteEntry(temporary);
        if (!ignoreWriteErrors) {
            Fail("unpacker: file can't be create : " + name, kUnpackWriteFailed, {}, failure);
            return WriteResult::Failed;
        }
        return WriteResult::Skipped;
    }
    return WriteResult::Written;
}

bool CUnpackerThread::CreateTarget(const HeldName& target, platform::OutputFile& out,
                                   std::string& temporary, WriteFailure& failure) {
    unsigned mode = 0;
    const platform::PathStatus status = target.folder.EntryStatus(target.name, &mode);
    switch (status) {
        case platform::PathStatus::Missing:
        case platform::PathStatus::SymbolicLink:  // replaced as a link, never followed
            break;
        case platform::PathStatus::File:
            // A read-only file is not replaced, as the file system of the data's origin would
            // refuse to overwrite it.
            if ((mode & 0222) == 0) {
                failure.error = EACCES;
                return false;
            }
            break;
        case platform::PathStatus::Folder:
            failure.error = EISDIR;
            return false;
        case platform::PathStatus::Other:
            failure.error = EEXIST;
            return false;
        case platform::PathStatus::Unknown:
            return false;  // why is not known; the message names the file
    }
    // Named with the process id, so the next run knows a killed run's leftover (leftovers.h).
    temporary = platform::UnpackTemporaryName(platform::CurrentProcessId(), ++temporaryCounter_);
    if (!out.CreateNewAt(target.folder.Descriptor(), temporary, &failure.error)) return false;
    // A replaced file keeps its permissions (an executable stays executable).
    if (status == platform::PathStatus::File) out.SetPermissionBits(mode);
    return true;
}

bool CUnpackerThread::CreateMemberFolder(const std::string& name) {
    std::string root;
    {
        std::lock_guard lock(mutex_);
        root = installFolder_;
    }
    std::string full;
    std::string refusal;
    if (!ResolveInside(root, name, full, refusal)) {
        Fail("unpacker: file can't be create : " + name, kUnpackWriteFailed, refusal);
        return false;
    }
    // Made through the folders held open below the root. A folder that cannot be made shows
    // when a file inside it cannot be created.
    platform::FolderHandle folder;
    ResolveFolderInside(root, name, true, folder, refusal);
    return true;
}

void CUnpackerThread::CountRead(std::size_t bytes, const platform::MappedFile& file) {
    bytesSinceDrop_ += bytes;
    if (bytesSinceDrop_ >= kDropStep) {
        file.DropResidentPages();
        bytesSinceDrop_ = 0;
    }
}

void CUnpackerThread::ReportProgress(std::size_t done, std::size_t count,
                                     std::uint64_t packageLength) {
    std::int64_t value = 0;
    {
        std::lock_guard lock(mutex_);
        if (progressPosted_ && platform::TickCount() - lastProgressTick_ <= kProgressIntervalMs) {
            return;
        }
        // The share of the package for the entries up to this one; never past the whole
        // package (the end-of-archive step of a RAR package counts as one more entry).
        std::uint64_t share = packageLength;
        if (count > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(done + 1, count);
            share = packageLength / count * n + packageLength % count * n / count;
        }
        value = unpackedTotal_ + static_cast<std::int64_t>(share);
    }
    PostProgress(value);
}

void CUnpackerThread::PostProgress(std::int64_t bytes) {
    platform::HWND window = 0;
    {
        std::lock_guard lock(mutex_);
        window = window_;
        progressPosted_ = true;
        lastProgressTick_ = platform::TickCount();
    }
    platform::PostMessage(window, msg::kUnpackProgress, 0, static_cast<platform::LPARAM>(bytes));
}

void CUnpackerThread::SetCurrentEntry(const std::string& name) {
    std::lock_guard lock(mutex_);
    currentEntry_ = name;
}

void CUnpackerThread::Fail(const std::string& text, platform::LPARAM code,
                           const std::string& reason, const WriteFailure& write) {
    platform::HWND window = 0;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        store_.StopAppends();
        Signal();
        errorText_ = text;
        errorReason_ = OneLine(reason.empty() && write.Failed() ? write.Describe() : reason);
        writeFailure_ = write;
        window = window_;
    }
    platform::PostMessage(window, msg::kUnpackFinished, 0, code);
}
