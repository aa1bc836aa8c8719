/*
 * Replaces files atomically and flushes files, folders and file systems to the disk.
 * ReplaceFileDurably writes to a uniquely named sibling made by TemporaryNameFor, fills it with
 * WriteAll, copies the old mode and fsyncs it. It then renames it over the target and finishes
 * with SyncFolder so the rename itself survives a crash. SyncFile, SyncFolder and SyncFileSystem
 * share SyncThrough, which differs only in open flags and the sync call. Errors go to an optional
 * errno out-parameter through SetError.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace platform {
namespace {

// A regular file with none of these bits set is treated as read-only and refused.
constexpr mode_t kAllWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// The error out-parameter is optional; a null pointer just drops the value.
void SetError(int* error, int value) {
    if (error) *error = value;
}

// A name for the new file beside the target: hidden, unique to this process and call, and with
// a random part, so two writers of the same target never meet.
std::string TemporaryNameFor(const std::string& path) {
    // The pid separates processes and the counter separates calls within one, so names differ even
    // if the random part repeats. Path "/d/list.dat", pid 42, counter 0 and random 0x1a2b3c4d give
    // "/d/.list.dat.42-0-1a2b3c4d.new".
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const std::string folder = FolderOfPath(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d-%u-%08x.new", static_cast<int>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(device()));
    return (slash == std::string::npos ? std::string() : folder + "/") + "." + name + suffix;
}

// write may take fewer bytes than asked, so the loop resumes from done; an interrupted call is
// retried.
bool WriteAll(int fd, std::string_view data, int* error) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

namespace {

// Opens path with flags, runs sync on the descriptor and closes it; errno of the step that failed.
bool SyncThrough(const std::string& path, int flags, int (*sync)(int), int* error) {
    // Read access is enough for fsync and syncfs; the extra flags choose link, blocking and folder
    // behaviour. The result of close is ignored.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    const bool ok = sync(fd) == 0;
    if (!ok) SetError(error, errno);
    close(fd);
    return ok;
}

}  // namespace

bool SyncFile(const std::string& path, int* error) {
    // O_NONBLOCK keeps the open from hanging when path is a FIFO or a device.
    return SyncThrough(path, O_NOFOLLOW | O_NONBLOCK, fsync, error);
}

bool SyncFolder(const std::string& folder, int* error) {
    return SyncThrough(folder, O_DIRECTORY, fsync, error);
}

bool SyncFileSystem(const std::string& path, int* error) {
    return SyncThrough(path, O_NONBLOCK, syncfs, error);
}

bool ReplaceFileDurably(const std::string& path, std::string_view data, int* error) {
    struct stat old {};
    // lstat does not follow links, so a link at path counts as no file: nothing is refused and no
    // mode is copied.
    const bool replacesFile = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacesFile && (old.st_mode & kAllWrite) == 0) {
        SetError(error, EACCES);
        return false;
    }
    std::string temporary;
    int fd = -1;
    // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, links included; up to 100
    // fresh names are tried, and any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryNameFor(path);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    bool ok = WriteAll(fd, data, error);
    // fchmod is not reduced by the umask, so the old bits carry over; masking with 0777 drops
    // setuid, setgid and sticky bits.
    if (ok && replacesFile && fchmod(fd, old.st_mode & 0777) != 0) {
        SetError(error, errno);
        ok = false;
    }
    // The data reaches the disk before the rename, so the name never points to a file whose
    // contents were not yet flushed.
    if (ok && fsync(fd) != 0) {
        SetError(error, errno);
        ok = false;
    }
    // A close error is recorded only when every earlier step succeeded, so the first failing
    // step's errno is kept.
    if (close(fd) != 0 && ok) {
        SetError(error, errno);
        ok = false;
    }
    // rename() replaces a link at path as a name; it never follows it.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        SetError(error, errno);
        ok = false;
    }
    // Any failure, including a failed rename, leaves the temporary under its own name, so it is
    // removed here.
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // The new file is already in place; a false result here means only that the rename may not
    // survive a crash.
    return SyncFolder(FolderOfPath(path), error);
}

}  // namespace platform
