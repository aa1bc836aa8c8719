/*
 * Thin wrappers over Unix stream sockets and /proc used by the IPC objects. Sockets are created
 * non-blocking, and connected descriptors are switched back to blocking, so WriteAll and ReadAll
 * loop on send and recv. Peer trust compares SO_PEERCRED's uid with root, the effective user and
 * IpcUserId. ListenAt and ConnectTo save errno before cleaning up and restore it, so a -1 result
 * still carries the failing call's error.
 */
#include "platform/ipc_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ipc_folder.h"

namespace platform::ipc {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The size must stay below sun_path's length so the zeroed last byte ends the path. An empty
    // path is refused as well.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool GetPeerCredentials(int fd, PeerCredentials& out) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    out.pid = cred.pid;
    out.uid = cred.uid;
    out.gid = cred.gid;
    return true;
}

// Root and the effective user are trusted even when IpcUserId differs, as in a root process
// serving the user who started it through pkexec.
bool IsTrustedUid(std::uint32_t uid) { return uid == 0 || uid == geteuid() || uid == IpcUserId(); }

bool PeerIsTrusted(int fd, PeerCredentials* out) {
    PeerCredentials cred;
    if (!GetPeerCredentials(fd, cred)) return false;
    if (out) *out = cred;
    return IsTrustedUid(cred.uid);
}

bool IsValidObjectName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // An embedded NUL would cut the name short once it is used as a C string.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool FitsSocketAddress(const std::string& path) {
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

int ListenAt(const std::string& path, int backlog) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return -1;
    // Non-blocking, so accepting never waits: callers poll for pending connections.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Nobody can connect before listen, so the mode is set before anyone could use the socket.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // If chmod or listen fails, the bound socket file is unlinked, so the next ListenAt at this
    // path is not refused with EADDRINUSE.
    if (chmod(path.c_str(), 0600) != 0 || listen(fd, backlog) != 0) {
        const int error = errno;
        unlink(path.c_str());
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ConnectTo(const std::string& path) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // Connect ran non-blocking. O_NONBLOCK is cleared afterwards so the caller's reads and writes
    // block.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int AcceptFrom(int listenFd) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // EINTR is retried. When the listener is non-blocking, an empty queue gives EAGAIN and -1.
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) return -1;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A partial send advances the pointer and retries the rest. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a signal.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ReadStatus ReadAll(int fd, void* data, std::size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    // The deadline is fixed once, so each wait gets only the time left. For example, with
    // timeoutMs 1000 and 600 ms spent on earlier chunks, the next poll waits at most 400 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        if (timeoutMs >= 0 && !WaitReadable(fd, RemainingMs(deadline))) return ReadStatus::kTimeout;
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadStatus::kError;
        }
        if (n == 0) return ReadStatus::kEnd;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return ReadStatus::kOk;
}

bool WaitReadable(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // After EINTR, poll restarts with the time left until the original deadline, not the full
        // timeout.
        const int rc = poll(&p, 1, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return true;  // let the read report the failure
    }
}

bool IsProcessAlive(int pid) {
    if (pid <= 0) return false;
    // EPERM means the process exists under another user, so it goes on to the zombie check.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    // A zombie has ended already; only its exit status waits to be collected.
    std::string stat;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // When /proc cannot be read, the kill result stands and the process counts as alive.
    if (fd < 0) return true;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return true;
    stat.assign(buffer, static_cast<std::size_t>(n));
    // "pid (comm) S ...": the state follows the last ')', as comm may hold anything.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return true;
    // Z and X are the zombie and dead states. For example, in "42 (a) b) Z 1" the last ')' is
    // found and the Z after it is read.
    return stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace platform::ipc
