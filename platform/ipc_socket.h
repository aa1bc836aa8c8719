// Unix stream sockets in the IPC directory: addresses, listening and connecting, whole reads and
// writes, the peer check, and the names allowed for named objects. Stateless helpers shared by
// the window endpoints, named pipes and named events; every function may be called from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ipc {

// Who is at the other end of a connected Unix socket (from SO_PEERCRED: the process that
// connected, or for a client the process that called listen).
struct PeerCredentials {
    int pid = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

bool GetPeerCredentials(int fd, PeerCredentials& out);
// A peer may talk to us when it runs as our own (effective) user, as the user whose IPC folder we
// use (IpcUserId(), ipc_folder.h) or as root.
bool IsTrustedUid(std::uint32_t uid);
// GetPeerCredentials + IsTrustedUid; out (when given) receives the credentials.
bool PeerIsTrusted(int fd, PeerCredentials* out = nullptr);

// A name of a pipe or event becomes part of a file name in the IPC directory: refused when
// empty, ".", "..", or when it holds '/' or NUL.
bool IsValidObjectName(std::string_view name);

// True when the path fits into a Unix socket address.
bool FitsSocketAddress(const std::string& path);

// Creates a listening socket at path (close-on-exec, non-blocking): bind, mode 0600,
// listen(backlog). A file
// already at path makes it fail (EADDRINUSE). Returns the descriptor, or -1 with errno set.
int ListenAt(const std::string& path, int backlog);
// Connects without waiting for room in the listener's queue: -1 with errno EAGAIN when the
// queue is full, ECONNREFUSED when nobody listens, ENOENT when there is no socket. The returned
// descriptor is close-on-exec and blocking.
int ConnectTo(const std::string& path);
// Accepts one pending connection (close-on-exec, blocking); -1 with errno when none is pending.
int AcceptFrom(int listenFd);

// Writes all bytes (no SIGPIPE; EINTR retried). False on any failure.
bool WriteAll(int fd, const void* data, std::size_t size);

enum class ReadStatus { kOk, kEnd, kTimeout, kError };
// Reads exactly size bytes. kEnd when the peer closed before the first byte (size > 0) or in
// the middle; timeoutMs < 0 waits without limit, otherwise it bounds the whole read.
ReadStatus ReadAll(int fd, void* data, std::size_t size, int timeoutMs);

// Waits until fd is readable (or has hung up); false on time-out. timeoutMs < 0: no limit.
bool WaitReadable(int fd, int timeoutMs);

// True when a process of that id exists (also one of another user).
bool IsProcessAlive(int pid);

// Closes fd when it is >= 0 and sets it to -1.
void CloseFd(int& fd);

}  // namespace platform::ipc
