#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/sysroot.h"

namespace platform {
namespace {

// Opens the lock file, creating it when missing. The IPC folder is sticky and world-writable, so
// an existing file of another user is opened without O_CREAT (the kernel may refuse O_CREAT on
// it) and read-only when it is not ours to write; flock works on either.
int OpenLockFile(const std::string& path, bool create) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd >= 0 || errno != ENOENT || !create) return fd;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
    return IpcDirectory() + "/mutex-" + file;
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
