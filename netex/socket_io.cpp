// The socket transport's connect sequence and the moving of bytes between the client's messages,
// TLS and the socket.

#include <algorithm>
#include <cstring>

#include "netex/net_errors.h"
#include "netex/net_log.h"
#include "netex/socket_transport.h"
#include "platform/window.h"

namespace NetEx {

namespace {

// Bytes asked of the socket per read at least.
constexpr std::uint32_t kReadStep = 64 * 1024;

// Drops the first count bytes by moving the rest to the front; count must not exceed Size.
void ConsumeFront(CBuffer& buffer, std::uint32_t count) {
    const std::uint32_t left = buffer.Size() - count;
    if (left != 0) std::memmove(buffer.Data(), buffer.Data() + count, left);
    buffer.Clear();
    buffer.Commit(left);
}

}  // namespace

CSocketTransport::Failure CSocketTransport::BeginConnect(CContextSocket& context) {
    const CUrlComponents& url = context.GetUrl();
    // A missing host or port 0 fails before any socket is made.
    if (url.Host().empty() || url.Port() == 0) {
        return {eNetError_SocketCreateFailed, platform::kWsaInvalidArgument};
    }
    // A numeric address skips resolution and connects at once.
    if (platform::SocketAddress::FromNumeric(url.Host(), url.Port(), &context.address_)) {
        context.state_ = eSocketState_Resolved;
        return OpenAndConnect(context);
    }
    CNetLogWriter log(context.Log());
    log.Header("Resolving address");
    log.Field(kLabelHost, url.Host());
    log.End();
    context.state_ = eSocketState_Resolving;
    // Each resolution gets a new handle from the counter, stored in the context, so a late result
    // can be matched to its context or ignored.
    const std::uintptr_t handle = ++lastResolveHandle_;
    const platform::HWND window = Window();
    context.resolveHandle_ = handle;
    // The resolver thread only posts: the handle finds the context again, if it still exists.
    context.resolution_ =
        platform::HostResolution::Start(url.Host(), url.Port(), [window, handle](int error) {
            // The handle travels in WPARAM and the error in the upper 16 bits of LPARAM.
            platform::PostMessage(window, eNetMessage_SocketResolved, handle,
                                  static_cast<platform::LPARAM>(error) << 16);
        });
    // An empty Failure means the connect is under way.
    return {};
}

CSocketTransport::Failure CSocketTransport::OpenAndConnect(CContextSocket& context) {
    int error = 0;
    context.socket_ = platform::OpenTcpSocket(context.address_, &error);
    // A negative socket means opening failed; the state is not advanced.
    if (context.socket_ < 0) return {eNetError_SocketCreateFailed, error};
    context.state_ = eSocketState_Open;
    CNetLogWriter log(context.Log());
    log.Header("Opening socket");
    log.Field(kLabelSocket, context.socket_);
    log.End();
    log.Header("Connecting socket");
    log.Field(kLabelIp, context.address_.Text());
    log.End();
    error = platform::ConnectTcpSocket(context.socket_, context.address_);
    // Would-block is the usual answer of a non-blocking connect, not an error.
    if (error != 0 && error != platform::kWsaWouldBlock) return {eNetError_SocketConnect, error};
    // Connected or not, the waiter reports the socket writable once the outcome is known.
    context.state_ = eSocketState_Connecting;
    return {};
}

CSocketTransport::Failure CSocketTransport::Connected(CContextSocket& context) {
    context.state_ = eSocketState_Connected;
    // With TLS the client handshake starts using the host name; a failure is reported before the
    // client hears of the connection.
    if (context.connector_ && !context.connector_->StartClient(context.GetUrl().Host())) {
        return {eNetError_SocketSsl, COpenSSLConnector::kSslErrorCode};
    }
    if (context.Client() != nullptr) context.Client()->OnSocketConnected(context.GetId());
    CNetLogWriter log(context.Log());
    log.Header("Socket ready");
    log.End();
    // The TLS handshake starts here; messages queued before the connection follow it.
    return PushOut(context);
}

// TLS is pumped first so pending application bytes are encrypted into NetSend, and only then
// flushed.
CSocketTransport::Failure CSocketTransport::PushOut(CContextSocket& context) {
    if (context.connector_ && context.connector_->Pump() != 0) {
        return {eNetError_SocketSsl, COpenSSLConnector::kSslErrorCode};
    }
    return Flush(context);
}

CSocketTransport::Failure CSocketTransport::Flush(CContextSocket& context) {
    // With a connector the encrypted output is sent; otherwise the plain send buffer is.
    CBuffer& out = context.connector_ ? context.connector_->NetSend() : context.sendBuffer_;
    // Sent bytes stay in front until they are half the buffer, so a long queue is not moved
    // for every partial send.
    std::uint32_t& sent = context.flushed_;
    // Partial sends advance flushed_; would-block stops the loop, and the rest waits for the next
    // writable event.
    while (sent < out.Size()) {
        int error = 0;
        const long count =
            platform::SendTcp(context.socket_, out.Data() + sent, out.Size() - sent, &error);
        if (count < 0) {
            if (error == platform::kWsaWouldBlock) break;
            context.lastError_ = error;
            return {eNetError_SocketWrite, error};
        }
        sent += static_cast<std::uint32_t>(count);
        context.AddBytesSent(static_cast<std::uint64_t>(count));
    }
    // Buffer of 1000 with 600 sent: 600 ≥ 500, so the front is dropped and 400 bytes move up. With
    // 300 sent, nothing moves and flushed_ stays 300.
    if (sent == out.Size()) {
        out.Clear();
        sent = 0;
    } else if (sent >= out.Size() / 2) {
        ConsumeFront(out, sent);
        sent = 0;
    }
    return {};
}

// With TLS, output is pending when application bytes are not yet encrypted or encrypted bytes are
// not yet sent; this decides whether writability is watched.
bool CSocketTransport::HasOutput(const CContextSocket& context) {
    if (context.connector_) {
        return context.connector_->HasAppOutput() ||
               context.connector_->NetSend().Size() > context.flushed_;
    }
    return context.sendBuffer_.Size() > context.flushed_;
}

CSocketTransport::Failure CSocketTransport::Receive(CContextSocket& context, bool* closed) {
    CBuffer& in = context.receiveBuffer_;
    for (;;) {
        // Each read asks for at least kReadStep bytes, or more when the socket reports more
        // pending.
        const std::uint32_t want = std::max(kReadStep, platform::TcpBytesPending(context.socket_));
        if (!GrowFor(in, want)) return {eNetError_SocketRead, kErrorNotEnoughMemory};
        int error = 0;
        const long count =
            platform::ReceiveTcp(context.socket_, in.WritePointer(want), want, &error);
        // Zero bytes means the peer closed; bytes read before it are still delivered below.
        if (count == 0) {
            *closed = true;
            break;
        }
        if (count < 0) {
            if (error == platform::kWsaWouldBlock) break;
            context.lastError_ = error;
            return {eNetError_SocketRead, error};
        }
        in.Commit(static_cast<std::uint32_t>(count));
        context.AddBytesReceived(static_cast<std::uint64_t>(count));
        // A read shorter than asked means the socket is drained for now.
        if (static_cast<std::uint32_t>(count) < want) break;  // drained for now
    }
    // Without TLS the raw bytes go straight to the assembler and the receive buffer is emptied.
    if (!context.connector_) {
        const Failure failure = Deliver(context, in);
        in.Clear();
        return failure;
    }
    COpenSSLConnector& tls = *context.connector_;
    if (in.Size() != 0) {
        // With TLS the ciphertext moves into the connector's input before pumping.
        if (tls.NetReceive().Append(in.Data(), in.Size()) != in.Size()) {
            return {eNetError_SocketRead, kErrorNotEnoughMemory};
        }
        in.Clear();
    }
    // Messages held back during the handshake leave in this pump once the peer is verified.
    if (tls.Pump() != 0) return {eNetError_SocketSsl, COpenSSLConnector::kSslErrorCode};
    const Failure failure = Deliver(context, tls.AppReceive());
    tls.AppReceive().Clear();
    if (failure.kind != 0) return failure;
    // Flushing after delivery sends what the pump produced, such as handshake replies or held
    // messages.
    return Flush(context);
}

CSocketTransport::Failure CSocketTransport::Deliver(CContextSocket& context, CBuffer& bytes) {
    if (bytes.Size() == 0) return {};
    CNetClient* client = context.Client();
    const std::int32_t id = context.GetId();
    CLog* logFile = context.Log();
    // Each completed message is logged in both wire and delivered form, then handed to the client;
    // an unfinished one stays in the assembler.
    const bool ok = context.assembler_->Feed(
        bytes.Data(), bytes.Size(),
        [&](const std::uint8_t* wire, std::uint32_t wireSize, CBuffer& message) {
            CNetLogWriter log(logFile);
            log.Header("Receiving");
            log.Raw("<Started Receiving>\n");
            log.Raw(std::string_view(reinterpret_cast<const char*>(wire), wireSize));
            log.Raw("<Middle of Receiving>\n");
            log.Raw(
                std::string_view(reinterpret_cast<const char*>(message.Data()), message.Size()));
            log.Raw("<End Receiving>\n");
            log.End();
            // The client was read before Feed and may be null; then messages are only logged.
            if (client != nullptr) client->OnSocketData(id, &message);
        });
    // A stream that breaks its framing or does not inflate cannot be read on.
    if (!ok) return {eNetError_SocketRead, kErrorInvalidData};
    return {};
}

void CSocketTransport::CollectSockets(std::vector<curl_waitfd>& watched) {
    for (const auto& context : contexts_) {
        // A socket whose posted event is not yet handled is left out, so it is not watched again
        // until then.
        if (context->socket_ < 0 || context->eventPosted_) continue;
        short events = 0;
        // While connecting, writability signals the connect outcome; once connected, reads are
        // always watched and writes only when output is pending.
        if (context->state_ == eSocketState_Connecting) {
            events = CURL_WAIT_POLLOUT;
        } else if (context->state_ == eSocketState_Connected) {
            events = CURL_WAIT_POLLIN;
            if (HasOutput(*context)) events |= CURL_WAIT_POLLOUT;
        }
        if (events != 0) watched.push_back({context->socket_, events, 0});
    }
}

void CSocketTransport::SocketsReady(const std::vector<curl_waitfd>& watched) {
    for (const curl_waitfd& ready : watched) {
        if (ready.revents == 0) continue;
        for (const auto& context : contexts_) {
            if (context->socket_ != ready.fd || context->eventPosted_) continue;
            std::uint32_t event = 0;
            std::uint32_t error = 0;
            if (context->state_ == eSocketState_Connecting) {
                event = eSocketEvent_Connect;
                // The connect result travels in the upper bits of the posted value, beside the
                // event.
                error = static_cast<std::uint32_t>(platform::TcpConnectResult(context->socket_));
            } else {
                if ((ready.revents & CURL_WAIT_POLLIN) != 0) event |= eSocketEvent_Read;
                if ((ready.revents & CURL_WAIT_POLLOUT) != 0) event |= eSocketEvent_Write;
            }
            // Readiness without a matching event bit posts nothing.
            if (event == 0) break;
            // One message per socket until it is handled, so a socket that stays ready does
            // not flood the queue.
            context->eventPosted_ = PostToWindow(
                eNetMessage_SocketEvent, static_cast<platform::WPARAM>(context->socket_),
                static_cast<platform::LPARAM>(event | (error << 16)));
            // Only one context owns a given fd, so the search stops at the first match.
            break;
        }
    }
}

}  // namespace NetEx
