// Loopback TCP for local servers and their tests: a port that is free right now, whether
// something accepts connections on a port, and a small listener with its connections.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call (the kernel picks
// it); 0 when none could be found.
int FreeLoopbackPort();
// True when a TCP connection to 127.0.0.1:port is accepted.
bool LoopbackAccepts(int port);

// One accepted TCP connection. Owns its socket; used by one thread at a time.
class LoopbackConnection {
public:
    explicit LoopbackConnection(int fd) : fd_(fd) {}
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // Waits up to timeoutMs for bytes and appends what arrived. 1: bytes read, 0: time-out,
    // -1: the peer closed or the connection failed.
    int Read(std::string& out, std::uint32_t timeoutMs);
    // Writes every byte; false when the connection failed.
    bool Write(std::string_view bytes);
    // Closes the connection (a normal close, after what was written).
    void Close();
    // Ends the connection abortively: the peer sees a reset instead of the end of the data.
    void Reset();

private:
    int fd_;
};

// A listening TCP socket on 127.0.0.1 at a free port. Owns the socket; Accept is called by one
// thread.
class LoopbackListener {
public:
    // On 127.0.0.1, or on ::1 with ipv6 set.
    explicit LoopbackListener(bool ipv6 = false);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // 0 when no socket could be set up.
    int Port() const { return port_; }
    // The next connection, waiting at most timeoutMs; null on time-out or failure.
    std::unique_ptr<LoopbackConnection> Accept(std::uint32_t timeoutMs);

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace platform
