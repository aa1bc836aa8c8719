/*
 * Writes output files through one owned descriptor. CreateNew and CreateNewAt remove whatever
 * holds the name and then create a fresh file exclusively. OpenAppend opens or creates a file and
 * positions at its end. Write, Truncate, the permission setters and Sync then act on that
 * descriptor until Close, and each opener closes the previous descriptor first. Failures report an
 * errno through the optional error pointer via SetError, and RenameFile does the same for
 * std::rename.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/regular_file.h"

namespace platform {
namespace {

using detail::SetError;

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::CreateNew(const std::string& path, int* error) {
    Close();
    // Removing the old entry first lets O_EXCL succeed. With O_NOFOLLOW the open never writes
    // through a link left at the path, and other hard links of an old file keep their old
    // contents.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        SetError(error, errno);
        return false;
    }
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool OutputFile::CreateNewAt(int folderFd, const std::string& name, int* error) {
    Close();
    // Only a single entry directly inside folderFd is accepted. For example, "a/b" or ".." fails
    // with EINVAL before anything is removed.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        SetError(error, EINVAL);
        return false;
    }
    if (unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
        SetError(error, errno);
        return false;
    }
    fd_ =
        openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool OutputFile::OpenAppend(const std::string& path, int* error) {
    Close();
    // Not waiting for a reader of a FIFO put in the file's place: the open fails at once (ENXIO)
    // or finds no regular file (EINVAL).
    const auto fail = [&](int value) {
        SetError(error, value);
        Close();
        return false;
    };
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(errno);
    struct stat st {};
    if (fstat(fd_, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // O_NONBLOCK is cleared once the file is known to be regular, so later writes block normally.
    // The file has no O_APPEND, so writes land at the offset this seek sets, or wherever Truncate
    // later moves it.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0 || lseek(fd_, 0, SEEK_END) < 0) {
        return fail(errno);
    }
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size, int* error) {
    if (fd_ < 0) {
        SetError(error, EBADF);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // write may take fewer bytes than asked. The loop goes on from where it stopped and retries on
    // EINTR, so true means all size bytes were written.
    while (done < size) {
        const ssize_t n = write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Length(std::uint64_t& length) const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool OutputFile::Truncate(std::uint64_t length) {
    const auto offset = static_cast<off_t>(length);
    // The offset moves along with the length, so truncating a 100-byte file to 40 makes the next
    // Write start at byte 40 instead of leaving a gap up to the old end.
    return fd_ >= 0 && ftruncate(fd_, offset) == 0 && lseek(fd_, offset, SEEK_SET) == offset;
}

bool OutputFile::CopyPermissionsFrom(const std::string& path) {
    struct stat st {};
    // lstat: a link swapped in for the file would hand over the mode bits of any file at all.
    if (fd_ < 0 || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return fchmod(fd_, st.st_mode & 0777) == 0;
}

bool OutputFile::SetPermissionBits(unsigned bits) {
    return fd_ >= 0 && fchmod(fd_, static_cast<mode_t>(bits & 0777)) == 0;
}

bool OutputFile::ApplyExecuteBits(std::uint32_t mode) {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    // Read and write bits are kept except other-write, and any special bits are dropped. For
    // example, a current 0666 with mode 0755 gives 0664 | 0111 = 0775.
    const mode_t kept = st.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH);
    const mode_t execute = static_cast<mode_t>(mode) & (S_IXUSR | S_IXGRP | S_IXOTH);
    return fchmod(fd_, kept | execute) == 0;
}

bool OutputFile::SetExecutable() {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Each read bit shifted right by two becomes the execute bit of the same class, so 0640
    // becomes 0640 | 0110 = 0750. Special bits such as setuid are kept.
    return fchmod(fd_, (st.st_mode & 07777) | (read >> 2)) == 0;
}

bool OutputFile::Sync(int* error) {
    if (fd_ < 0 || fsync(fd_) != 0) {
        SetError(error, fd_ < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool OutputFile::Close(int* error) {
    // fd_ is cleared before the result is checked, so a failed close leaves the object closed and
    // the same number is not closed again.
    if (fd_ < 0) return true;
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, int* error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

}  // namespace platform
