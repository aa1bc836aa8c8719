// Non-blocking TCP client sockets and host name resolution off the caller's thread, with the
// failures given as Winsock error numbers (the numbers the network library logs and reports).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Winsock numbers the socket calls give.
constexpr int kWsaWouldBlock = 10035;
constexpr int kWsaInvalidArgument = 10022;
constexpr int kWsaAddressFamily = 10047;
constexpr int kWsaNetworkUnreachable = 10051;
constexpr int kWsaConnectionAborted = 10053;
constexpr int kWsaConnectionReset = 10054;
constexpr int kWsaNotConnected = 10057;
constexpr int kWsaTimedOut = 10060;
constexpr int kWsaConnectionRefused = 10061;
constexpr int kWsaHostUnreachable = 10065;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;

// An IPv4 or IPv6 address with a port.
class SocketAddress {
public:
    SocketAddress();
    // A numeric IPv4 ("127.0.0.1") or IPv6 ("::1", brackets allowed) address; false for a name.
    static bool FromNumeric(const std::string& host, std::uint16_t port, SocketAddress* out);

    bool IsIpv6() const;
    std::uint16_t Port() const;
    // The address as text, without the port.
    std::string Text() const;

    // The raw sockaddr bytes and their length (for the socket calls).
    const void* Raw() const { return bytes_; }
    std::uint32_t RawLength() const { return length_; }
    void SetRaw(const void* bytes, std::uint32_t length);

private:
    alignas(8) unsigned char bytes_[28];
    std::uint32_t length_ = 0;
};

// The Winsock number of an errno value.
int WsaErrorOf(int errnoValue);

// A non-blocking TCP socket of the address's family; -1 with the error in *error.
int OpenTcpSocket(const SocketAddress& address, int* error);
// Starts the connection: 0 when connected at once, kWsaWouldBlock while it runs, else the error.
int ConnectTcpSocket(int fd, const SocketAddress& address);
// The outcome of a connection that was running: 0 or the error.
int TcpConnectResult(int fd);
// Bytes written (> 0), or -1 with the error in *error (kWsaWouldBlock: try later). Never raises
// SIGPIPE.
long SendTcp(int fd, const void* bytes, std::uint32_t count, int* error);
// Bytes read (> 0), 0 when the peer closed, or -1 with the error in *error.
long ReceiveTcp(int fd, void* bytes, std::uint32_t count, int* error);
// Bytes that can be read at once (FIONREAD); 0 when none or on failure.
std::uint32_t TcpBytesPending(int fd);
void CloseTcpSocket(int fd);
// Waits up to timeoutMs for the socket to become readable (or writable with forWrite); true
// when it did (a failed or closed socket counts as ready: the next call tells).
bool WaitTcpSocket(int fd, bool forWrite, std::uint32_t timeoutMs);

// One host name resolution running on a thread of its own. Start hands back the job; when the
// resolution ends, `done` runs on that thread (it must only post to its owner). The owner then
// reads the outcome; the job lives on as long as anyone holds it.
class HostResolution {
public:
    static std::shared_ptr<HostResolution> Start(std::string host, std::uint16_t port,
                                                 std::function<void(int error)> done);

    bool Done() const;
    // 0 or a Winsock number (kWsaHostNotFound, ...).
    int Error() const;
    // The addresses found, in the resolver's order.
    std::vector<SocketAddress> Addresses() const;

private:
    mutable std::mutex mutex_;  // guards the three below
    bool done_ = false;
    int error_ = 0;
    std::vector<SocketAddress> addresses_;
};

}  // namespace platform
