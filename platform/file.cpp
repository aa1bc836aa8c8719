#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

std::string ToOsPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool File::OpenWithFlags(const std::string& path, int flags, bool truncate) {
    if (IsOpen() || path.empty()) {
        return false;
    }
    const std::string osPath = ToOsPath(path);
    int fd;
    do {
        fd = ::open(osPath.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // Read sharing only: a second writer of the same file is refused. The lock is advisory, so
    // it binds the writers that open through this class; readers are never affected. File
    // systems without flock support simply go unguarded.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return false;
    }
    // Truncating only after the lock is held keeps a refused second writer from wiping the file.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool File::OpenReadWrite(const std::string& path) { return OpenWithFlags(path, O_RDWR, true); }

bool File::OpenAppend(const std::string& path) {
    return OpenWithFlags(path, O_WRONLY | O_APPEND, false);
}

bool File::Write(const void* data, std::size_t size) {
    if (!IsOpen() || (data == nullptr && size != 0)) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::TruncateAtStart() {
    if (!IsOpen()) {
        return false;
    }
    return ::lseek(fd_, 0, SEEK_SET) == 0 && ::ftruncate(fd_, 0) == 0;
}

bool File::SeekEnd() { return IsOpen() && ::lseek(fd_, 0, SEEK_END) >= 0; }

bool File::Flush() { return IsOpen() && ::fsync(fd_) == 0; }

bool File::Close() {
    if (!IsOpen()) {
        return false;
    }
    // On Linux the descriptor is released even when close reports an error (EINTR included),
    // so it is never retried.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
}

bool File::CreateFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const std::string osPath = ToOsPath(path);
    if (::mkdir(osPath.c_str(), 0777) == 0) {
        return true;
    }
    struct stat st {};
    return errno == EEXIST && ::stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
