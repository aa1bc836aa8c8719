/*
 * Gives non-blocking TCP client sockets over POSIX calls, with every failure turned into a Winsock
 * number by WsaErrorOf. SocketAddress holds raw sockaddr bytes for the calls. A connection goes
 * through OpenTcpSocket, then ConnectTcpSocket, WaitTcpSocket for writing, and TcpConnectResult,
 * before SendTcp and ReceiveTcp are used. HostResolution runs getaddrinfo on a detached thread,
 * which stores the outcome under the job's mutex before calling done.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform {

// Zeroed bytes leave family 0, so a default address reads as IPv4 with port 0.
SocketAddress::SocketAddress() { std::memset(bytes_, 0, sizeof bytes_); }

void SocketAddress::SetRaw(const void* bytes, std::uint32_t length) {
    // Lengths over 28 bytes are cut to the buffer, which is the size of sockaddr_in6 on Linux.
    length_ = std::min<std::uint32_t>(length, sizeof bytes_);
    std::memcpy(bytes_, bytes, length_);
}

bool SocketAddress::FromNumeric(const std::string& host, std::uint16_t port, SocketAddress* out) {
    std::string text = host;
    // Brackets are stripped, so "[::1]" parses as "::1". IPv4 is tried first, and a host name
    // fails both parses, leaving out untouched.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        out->SetRaw(&v4, sizeof v4);
        return true;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        out->SetRaw(&v6, sizeof v6);
        return true;
    }
    return false;
}

bool SocketAddress::IsIpv6() const {
    return reinterpret_cast<const sockaddr*>(bytes_)->sa_family == AF_INET6;
}

std::uint16_t SocketAddress::Port() const {
    return ntohs(IsIpv6() ? reinterpret_cast<const sockaddr_in6*>(bytes_)->sin6_port
                          : reinterpret_cast<const sockaddr_in*>(bytes_)->sin_port);
}

std::string SocketAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsIpv6()) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(bytes_)->sin6_addr, text,
                  sizeof text);
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(bytes_)->sin_addr, text,
                  sizeof text);
    }
    return text;
}

int WsaErrorOf(int errnoValue) {
    switch (errnoValue) {
        case 0:
            return 0;
        // EINPROGRESS from a non-blocking connect and EAGAIN from send or recv both read as
        // would-block. Any errno not listed becomes kWsaInvalidArgument.
        case EAGAIN:
        case EINPROGRESS:
            return kWsaWouldBlock;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case ECONNRESET:
        case EPIPE:
            return kWsaConnectionReset;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ENETUNREACH:
            return kWsaNetworkUnreachable;
        case EHOSTUNREACH:
            return kWsaHostUnreachable;
        case ENOTCONN:
            return kWsaNotConnected;
        case EAFNOSUPPORT:
            return kWsaAddressFamily;
        default:
            return kWsaInvalidArgument;
    }
}

int OpenTcpSocket(const SocketAddress& address, int* error) {
    const int family = address.IsIpv6() ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = WsaErrorOf(errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *error = 0;
    return fd;
}

int ConnectTcpSocket(int fd, const SocketAddress& address) {
    if (::connect(fd, static_cast<const sockaddr*>(address.Raw()), address.RawLength()) == 0) {
        return 0;
    }
    return WsaErrorOf(errno);
}

int TcpConnectResult(int fd) {
    int value = 0;
    socklen_t length = sizeof value;
    // SO_ERROR holds the outcome of the connect once WaitTcpSocket reports the socket writable; 0
    // maps to 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return WsaErrorOf(errno);
    return WsaErrorOf(value);
}

long SendTcp(int fd, const void* bytes, std::uint32_t count, int* error) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, which is reported as kWsaConnectionReset.
        // EINTR is retried.
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno == EINTR) continue;
        *error = WsaErrorOf(errno);
        return -1;
    }
}

long ReceiveTcp(int fd, void* bytes, std::uint32_t count, int* error) {
    for (;;) {
        const ssize_t got = ::recv(fd, bytes, count, 0);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        *error = WsaErrorOf(errno);
        return -1;
    }
}

std::uint32_t TcpBytesPending(int fd) {
    int pending = 0;
    // A failed ioctl or a negative count gives 0, the same as no pending bytes.
    if (::ioctl(fd, FIONREAD, &pending) != 0 || pending < 0) return 0;
    return static_cast<std::uint32_t>(pending);
}

void CloseTcpSocket(int fd) {
    if (fd >= 0) ::close(fd);
}

bool WaitTcpSocket(int fd, bool forWrite, std::uint32_t timeoutMs) {
    pollfd watched{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
        // After EINTR, the wait restarts with the full timeout. Any other poll failure returns
        // true so that the next socket call reports the error.
        const int ready = ::poll(&watched, 1, static_cast<int>(timeoutMs));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;
    }
}

std::shared_ptr<HostResolution> HostResolution::Start(std::string host, std::uint16_t port,
                                                      std::function<void(int error)> done) {
    // The thread holds its own shared_ptr to the job, so the job outlives a caller that drops it
    // before the resolution ends.
    auto job = std::make_shared<HostResolution>();
    std::thread([job, host = std::move(host), port, done = std::move(done)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        // No service is given, so the port is added afterwards. AI_ADDRCONFIG keeps to the address
        // families the machine has configured.
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        int error = 0;
        std::vector<SocketAddress> addresses;
        if (status == 0) {
            for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
                if (at->ai_family != AF_INET && at->ai_family != AF_INET6) continue;
                SocketAddress address;
                address.SetRaw(at->ai_addr, at->ai_addrlen);
                SocketAddress::FromNumeric(address.Text(), port, &address);
                addresses.push_back(address);
            }
            ::freeaddrinfo(found);
            if (addresses.empty()) error = kWsaHostNotFound;
        } else {
            // EAI_AGAIN maps to kWsaTryAgain, EAI_NONAME and EAI_NODATA map to kWsaHostNotFound,
            // and every other failure maps to kWsaNoRecovery.
            error = status == EAI_AGAIN                              ? kWsaTryAgain
                    : (status == EAI_NONAME || status == EAI_NODATA) ? kWsaHostNotFound
                                                                     : kWsaNoRecovery;
        }
        {
            // The outcome is stored before done runs, so an owner told by done sees Done() true
            // and the final error and addresses.
            std::lock_guard<std::mutex> lock(job->mutex_);
            job->done_ = true;
            job->error_ = error;
            job->addresses_ = std::move(addresses);
        }
        done(error);
    }).detach();
    return job;
}

bool HostResolution::Done() const {
    // Each getter takes the mutex because the resolving thread writes these fields.
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

int HostResolution::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::vector<SocketAddress> HostResolution::Addresses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is returned, so the caller can keep it while the lock is released.
    return addresses_;
}

}  // namespace platform
