#include "platform/named_pipe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/clock.h"
#include "platform/ipc_folder.h"
#include "platform/ipc_socket.h"
#include "platform/types.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a client waiting for a busy pipe looks again.
constexpr std::uint32_t kBusyPollMs = 10;

std::string LockPathOf(const std::string& socketPath) { return socketPath + ".lock"; }

// Opens and locks the lock file of a server. The file is removed when the server closes, so a
// lock taken on a file that was removed (or replaced) meanwhile is dropped and taken again.
int LockServer(const std::string& lockPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd =
            open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct stat held {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;
        }
        struct stat named {};
        if (lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

// True while a live server keeps the lock file of the pipe locked.
bool ServerLockHeld(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

}  // namespace

NamedPipe::~NamedPipe() { Close(); }

std::string NamedPipe::PathOf(const std::string& name) { return IpcFolderPath() + "/pipe-" + name; }

// The socket of a pipe in the checked IPC folder; empty (with error_ set) when the name or the
// folder is refused.
std::string NamedPipe::CheckedPath(const std::string& name) {
    error_.clear();
    if (!ipc::IsValidObjectName(name)) {
        error_ = "invalid pipe name \"" + name + "\"";
        return std::string();
    }
    const IpcFolder folder = OpenIpcFolder();
    if (!folder.ok()) {
        error_ = folder.error;
        return std::string();
    }
    const std::string path = folder.path + "/pipe-" + name;
    if (!ipc::FitsSocketAddress(path)) {
        error_ = "the pipe path \"" + path + "\" is too long for a socket";
        return std::string();
    }
    return path;
}

bool NamedPipe::Create(const std::string& name) {
    if (server_ && name_ == name && IsOpen()) return true;
    Close();
    const std::string path = CheckedPath(name);
    if (path.empty()) return false;
    const int lockFd = LockServer(LockPathOf(path));
    if (lockFd < 0) {
        error_ = "the pipe \"" + path + "\" is held by another server";
        return false;
    }
    // The lock proves that no live server owns a socket left at the path.
    unlink(path.c_str());
    // A queue of one: a second client that comes before the server took the first finds the
    // queue full, which it reads as busy.
    const int listenFd = ipc::ListenAt(path, 0);
    if (listenFd < 0) {
        error_ = "cannot listen at \"" + path + "\": " + std::strerror(errno);
        unlink(LockPathOf(path).c_str());
        close(lockFd);
        return false;
    }
    name_ = name;
    path_ = path;
    lockFd_ = lockFd;
    listenFd_ = listenFd;
    server_ = true;
    return true;
}

NamedPipe::Attempt NamedPipe::TryConnect() {
    const int fd = ipc::ConnectTo(path_);
    if (fd >= 0) {
        if (!ipc::PeerIsTrusted(fd)) {
            close(fd);
            return Attempt::kFailed;
        }
        fd_ = fd;
        return Attempt::kConnected;
    }
    if (errno == EAGAIN) return Attempt::kBusy;
    // Refused: either the server has taken its client and stopped listening (it still holds
    // its lock), or the socket was left by a server that is gone.
    if (errno == ECONNREFUSED && ServerLockHeld(LockPathOf(path_))) return Attempt::kBusy;
    return Attempt::kFailed;
}

bool NamedPipe::Open(const std::string& name) {
    Close();
    path_ = CheckedPath(name);
    if (path_.empty()) return false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        Attempt result = TryConnect();
        const auto deadline = Clock::now() + std::chrono::milliseconds(busyWaitMs_);
        // Once the pipe was found busy, a moment without it is its server closing and creating
        // it again for the next client: the wait goes on.
        const bool waiting = result == Attempt::kBusy;
        while (waiting && result != Attempt::kConnected && Clock::now() < deadline) {
            SleepMs(kBusyPollMs);
            result = TryConnect();
        }
        if (result == Attempt::kConnected) {
            name_ = name;
            return true;
        }
        if (result == Attempt::kFailed) break;
    }
    error_ = "cannot connect to the pipe \"" + path_ + "\"";
    path_.clear();
    return false;
}

bool NamedPipe::AcceptPending() {
    if (fd_ >= 0) return true;
    if (!server_ || listenFd_ < 0) return false;
    for (;;) {
        const int fd = ipc::AcceptFrom(listenFd_);
        if (fd < 0) return false;
        if (!ipc::PeerIsTrusted(fd)) {
            close(fd);
            continue;
        }
        fd_ = fd;
        // One client per pipe: from now on others find it busy until the server closes.
        ipc::CloseFd(listenFd_);
        return true;
    }
}

bool NamedPipe::WaitForClient(std::uint32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (AcceptPending()) return true;
        if (!server_ || listenFd_ < 0) return false;
        int left = -1;
        if (timeoutMs != kInfinite) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (ms.count() <= 0) return false;
            left = static_cast<int>(ms.count());
        }
        if (!ipc::WaitReadable(listenFd_, left)) return AcceptPending();
    }
}

bool NamedPipe::ReadExact(void* data, std::size_t size) {
    if (!AcceptPending()) return false;
    return ipc::ReadAll(fd_, data, size, -1) == ipc::ReadStatus::kOk;
}

bool NamedPipe::ReadExact(void* data, std::size_t size, std::uint32_t timeoutMs) {
    if (!AcceptPending()) return false;
    const int limit =
        static_cast<int>(std::min<std::uint32_t>(timeoutMs, static_cast<std::uint32_t>(INT_MAX)));
    return ipc::ReadAll(fd_, data, size, limit) == ipc::ReadStatus::kOk;
}

std::uint64_t NamedPipe::Discard(std::uint64_t size, std::uint32_t timeoutMs) {
    if (!AcceptPending()) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[4096];
    std::uint64_t dropped = 0;
    while (dropped < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ipc::WaitReadable(fd_, static_cast<int>(left.count()))) break;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - dropped));
        const ssize_t n = recv(fd_, chunk, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        dropped += static_cast<std::uint64_t>(n);
    }
    return dropped;
}

bool NamedPipe::Write(const void* data, std::size_t size) {
    if (!AcceptPending()) return false;
    return ipc::WriteAll(fd_, data, size);
}

void NamedPipe::Close() {
    // Bytes written so far stay readable for the peer after the close.
    ipc::CloseFd(fd_);
    ipc::CloseFd(listenFd_);
    if (server_) {
        // Removed while the lock is still held, so no other server can have replaced them.
        unlink(path_.c_str());
        unlink(LockPathOf(path_).c_str());
        ipc::CloseFd(lockFd_);
    }
    server_ = false;
    name_.clear();
    path_.clear();
}

void NamedPipe::Shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool NamedPipe::IsOpen() const { return fd_ >= 0 || listenFd_ >= 0; }

int NamedPipe::PeerProcessId() const {
    ipc::PeerCredentials cred;
    if (fd_ < 0 || !ipc::GetPeerCredentials(fd_, cred)) return 0;
    return cred.pid;
}

bool NamedPipe::PeerUserId(std::uint32_t& uid) const {
    ipc::PeerCredentials cred;
    if (fd_ < 0 || !ipc::GetPeerCredentials(fd_, cred)) return false;
    uid = cred.uid;
    return true;
}

}  // namespace platform
