// Named pipes between processes: a two-way byte stream with a name, one client per server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Owns one end of a named pipe, server or client, and its name. Used by one thread at a time.
//
// The server end is a Unix stream socket "<IPC folder>/pipe-NAME" (mode 0600, a queue of one
// pending client; the user's IPC folder, ipc_folder.h) plus a lock file
// "<IPC folder>/pipe-NAME.lock" that the server keeps locked
// (flock) while it lives. Names may not be empty, "." or "..", nor hold '/' or NUL.
//
// The server end exists from Create on; it does not wait for a client. A read or write on a
// server end takes the client that connected by then, or fails at once when none did (as a pipe
// still listening does); WaitForClient waits for one. Once the server has taken its client it
// stops listening, so the pipe is busy for everyone else until the server closes it: a client
// then sees the connection refused (or the queue full) while the lock is held. Only a peer of
// the same user or root is accepted, on either end.
class NamedPipe {
public:
    static constexpr int kOpenAttempts = 5;
    static constexpr std::uint32_t kBusyWaitMs = 10000;

    NamedPipe() = default;
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Server end. When this object already holds a pipe of that name, it is reused; otherwise any
    // open pipe is closed first. Fails for an invalid name, when the IPC folder is refused and
    // when another live holder (another process, or another object) has the name; Error() says
    // why.
    bool Create(const std::string& name);
    // Client end: up to kOpenAttempts attempts; while the server has its one client already
    // (busy), waits up to the busy wait (kBusyWaitMs) for it to become free and tries again. Any
    // other failure (no such pipe, a server of another user, a refused IPC folder) ends the
    // attempts; Error() says why.
    bool Open(const std::string& name);
    // Why the last Create or Open failed.
    const std::string& Error() const { return error_; }
    // Server end: waits at most timeoutMs for a client to connect; true when one is connected.
    bool WaitForClient(std::uint32_t timeoutMs);
    // Repeats reads until exactly size bytes arrived; false when the pipe ends or fails first.
    bool ReadExact(void* data, std::size_t size);
    // The same, but the whole read takes at most timeoutMs; false when the bytes did not all
    // arrive by then (those that did are consumed).
    bool ReadExact(void* data, std::size_t size, std::uint32_t timeoutMs);
    // Reads and drops up to size bytes, stopping once timeoutMs have passed or the pipe ended;
    // the number of bytes dropped. Nothing of size is ever held in memory at once.
    std::uint64_t Discard(std::uint64_t size, std::uint32_t timeoutMs);
    // One write of all the bytes.
    bool Write(const void* data, std::size_t size);
    // Flushes, disconnects, closes and forgets the name. A server end removes its socket.
    void Close();
    // Ends the connection both ways without closing it, so that a read waiting on another thread
    // returns (as at the end of the pipe); Close must still follow once that thread is done.
    void Shutdown();

    bool IsOpen() const;
    const std::string& Name() const { return name_; }
    // The process at the other end (for a client: the server's); 0 when not connected.
    int PeerProcessId() const;
    // The user id of the connected peer (SO_PEERCRED); false when there is none.
    bool PeerUserId(std::uint32_t& uid) const;

    // How long Open waits for a busy pipe per attempt (kBusyWaitMs unless changed; tests make
    // it short).
    void SetBusyWaitMs(std::uint32_t ms) { busyWaitMs_ = ms; }

    // The socket of a pipe name (the folder is not checked).
    static std::string PathOf(const std::string& name);

private:
    enum class Attempt { kConnected, kBusy, kFailed };

    std::string CheckedPath(const std::string& name);
    bool AcceptPending();
    Attempt TryConnect();

    std::string name_;
    std::string path_;
    std::string error_;
    int listenFd_ = -1;  // server end, until it has taken its client
    int lockFd_ = -1;    // server end: the held lock file
    int fd_ = -1;        // the connection
    bool server_ = false;
    std::uint32_t busyWaitMs_ = kBusyWaitMs;
};

}  // namespace platform
