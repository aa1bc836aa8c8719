/*
 * Wraps POSIX sockets for TCP on the loopback address. The free functions probe a port: one binds
 * to port 0 to learn a free port, the other tries a connect. LoopbackListener binds to port 0,
 * listens and records the port the kernel chose. Accept hands each accepted socket to a
 * LoopbackConnection, which then owns it. Waits go through poll first, so a timeout bounds the
 * blocking accept and recv calls, and EINTR is retried throughout.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// 1 when fd is ready for events, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, std::uint32_t timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
        // A signal interrupting poll restarts it with the full timeout again.
        if (ready < 0 && errno == EINTR) continue;
        return ready < 0 ? -1 : (ready == 0 ? 0 : 1);
    }
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address = LoopbackAddress(0);
    int port = 0;
    socklen_t length = sizeof address;
    // Binding to port 0 makes the kernel assign a port, which getsockname reads back. The socket
    // is closed without listening, so the port is free only at this moment and another socket may
    // take it later.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool LoopbackAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = LoopbackAddress(port);
    // Blocking connect: true once the handshake completes, false when refused or on any other
    // error.
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

LoopbackConnection::~LoopbackConnection() { Close(); }

int LoopbackConnection::Read(std::string& out, std::uint32_t timeoutMs) {
    if (fd_ < 0) return -1;
    const int ready = WaitFor(fd_, POLLIN, timeoutMs);
    // A time-out (0) or a poll failure (-1) is passed to the caller unchanged.
    if (ready <= 0) return ready;
    char buffer[16384];
    for (;;) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // A recv of 0 bytes means the peer closed in order; it is reported as -1, like a failure.
        if (got <= 0) return -1;
        out.append(buffer, static_cast<std::size_t>(got));
        // One recv per call, at most 16384 bytes, so a caller wanting more calls Read again.
        return 1;
    }
}

bool LoopbackConnection::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (fd_ < 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial
        // send is continued by the loop from the remaining bytes.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void LoopbackConnection::Close() {
    if (fd_ < 0) return;
    close(fd_);
    // Setting -1 makes Close repeatable, so the destructor after an explicit Close does nothing.
    fd_ = -1;
}

void LoopbackConnection::Reset() {
    if (fd_ < 0) return;
    // Linger on with a zero time makes the close discard unsent data and send a reset.
    const linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

LoopbackListener::LoopbackListener(bool ipv6) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        // sin6_port stays 0 from the zeroed storage, so the kernel picks the port.
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        *reinterpret_cast<sockaddr_in*>(&storage) = LoopbackAddress(0);
        length = sizeof(sockaddr_in);
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (bind(fd_, address, length) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, address, &length) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    // Read from the address getsockname filled in, not the 0 that was bound.
    port_ = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) close(fd_);
}

std::unique_ptr<LoopbackConnection> LoopbackListener::Accept(std::uint32_t timeoutMs) {
    if (fd_ < 0 || WaitFor(fd_, POLLIN, timeoutMs) <= 0) return nullptr;
    // Called only after poll reports the listening socket readable, so a pending connection is
    // normally waiting.
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return nullptr;
    return std::make_unique<LoopbackConnection>(connection);
}

}  // namespace platform
