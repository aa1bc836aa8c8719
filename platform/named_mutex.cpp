#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/ipc_folder.h"

namespace platform {
namespace {

// Opens the lock file, creating it when missing; never through a link, never a FIFO or device
// (the open would block or lock something else). A file a root process of the user left there is
// opened read-only; flock works on either.
int OpenLockFile(const std::string& path, bool create) {
    if (path.empty()) return -1;
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | kFlags);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            fd = open(path.c_str(), O_RDONLY | kFlags);
        }
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
            close(fd);
            return -1;
        }
        if (errno != ENOENT || !create) return -1;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool TryLock(int fd, int operation) {
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::PathOf(std::string_view name) {
    std::string file(name);
    for (char& c : file) {
        if (c == '\\' || c == '/') c = '_';
    }
    return IpcObjectPath("mutex-" + file);
}

bool NamedMutex::ExistsElsewhere(std::string_view name) {
    const int fd = OpenLockFile(PathOf(name), false);
    if (fd < 0) return false;
    // A shared lock is refused only while someone holds the exclusive one.
    const bool held = !TryLock(fd, LOCK_SH);
    close(fd);
    return held;
}

bool NamedMutex::Create(std::string_view name) {
    Close();
    const int fd = OpenLockFile(PathOf(name), true);
    if (fd < 0) return false;
    // ExistsElsewhere probes with a shared lock held for a moment; a refusal is only final when
    // it lasts beyond such a probe.
    for (int attempt = 0;; ++attempt) {
        if (TryLock(fd, LOCK_EX)) break;
        if (errno != EWOULDBLOCK || attempt == 5) {
            close(fd);
            return false;
        }
        SleepMs(1);
    }
    fd_ = fd;
    return true;
}

bool NamedMutex::IsHeld() const { return fd_ >= 0; }

void NamedMutex::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
