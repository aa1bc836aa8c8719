// CContextSocket: one message-oriented TCP connection of a client, with its framing, optional
// compression and optional TLS.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/buffer.h"
#include "netex/context_base.h"
#include "netex/openssl_connector.h"
#include "netex/socket_framing.h"
#include "platform/tcp_socket.h"

namespace NetEx {

class IContextSocket : public virtual IContextBase {
public:
    virtual std::uint32_t GetFraming() const = 0;
    virtual std::uint8_t GetTerminator() const = 0;
    virtual std::int32_t GetState() const = 0;
    // Stores id, name (when given), url (host and port of the peer), framing flags
    // (ESocketFraming) and terminator byte; the result of parsing url.
    virtual bool Setup(std::int32_t id, std::string_view name, std::string_view url,
                       std::uint32_t framing, std::uint8_t terminator) = 0;
};

// States of a socket context, in the order the connect sequence passes them.
enum ESocketState : std::int32_t {
    eSocketState_New = 0,
    eSocketState_Resolving = 1,
    eSocketState_Resolved = 2,
    eSocketState_Open = 3,
    eSocketState_Connecting = 4,
    eSocketState_Connected = 5,
};

// Owns, beyond the base context, the socket, the peer's address, the resolution in flight, the
// buffers between the client's messages and the wire, the message assembler and the TLS
// connector. Built by the client on its thread; owned and used by the transport thread once
// accepted.
class CContextSocket : public virtual CContextBase, public IContextSocket {
public:
    CContextSocket() = default;
    ~CContextSocket() override;

    std::uint32_t GetFraming() const override { return framing_; }
    std::uint8_t GetTerminator() const override { return terminator_; }
    std::int32_t GetState() const override { return state_; }
    bool Setup(std::int32_t id, std::string_view name, std::string_view url, std::uint32_t framing,
               std::uint8_t terminator) override;

    // Closes the socket and drops the connector and the resolution, then the base close.
    void CloseContext() override;

private:
    friend class CSocketTransport;

    std::uint32_t framing_ = 0;
    std::uint8_t terminator_ = 0;
    std::int32_t state_ = eSocketState_New;
    platform::SocketAddress address_;
    // The resolver's other addresses, tried in order when a connection to one fails.
    std::vector<platform::SocketAddress> fallbacks_;
    std::shared_ptr<platform::HostResolution> resolution_;
    std::uintptr_t resolveHandle_ = 0;
    int socket_ = -1;
    std::int32_t lastError_ = 0;
    bool eventPosted_ = false;   // a readiness message for the socket is on its way
    CBuffer sendBuffer_;         // framed messages not yet handed on
    std::uint32_t flushed_ = 0;  // bytes at the start of the outgoing buffer already sent
    CBuffer receiveBuffer_;      // bytes as read from the socket
    std::unique_ptr<CSocketAssembler> assembler_;
    std::unique_ptr<COpenSSLConnector> connector_;
};

}  // namespace NetEx
