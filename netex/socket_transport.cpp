/*
 * Runs message-oriented TCP connections for network clients. The posting calls run on the owner's
 * thread and wrap the work in tasks (Post, CallSynchronously, CallOnClientEvent); those tasks run
 * on the transport thread, which alone touches the context list, the open settings and the byte
 * totals. CreateContext prepares a context (name, log, framing assembler, optional TLS connector)
 * and starts its connect. After that, resolver and socket-readiness messages drive it through
 * OnResolved and OnSocketEvent. Any step that returns a nonzero Failure kind ends in Fail, which
 * removes the context and tells its client. Contexts are accepted only between Open and Close.
 */
#include "netex/socket_transport.h"

#include <openssl/ssl.h>

#include <cstdio>

#include "netex/net_errors.h"
#include "netex/net_log.h"
#include "platform/window.h"

namespace NetEx {

namespace {

// Prefix word handed to ContextLogName when CreateContext names each context.
constexpr const char* kTransportWord = "Socket";

// Counter callback given to each context: user points at bytesSent_ or bytesReceived_, so every
// amount a context reports is added to the transport's running total.
void AddTo(void* user, std::uint64_t amount) { *static_cast<std::uint64_t*>(user) += amount; }

// Builds one log line: label, then the pointer cast to unsigned and printed as at least eight hex
// digits, then CRLF; used when a context's client is replaced.
std::string Hex32(const char* label, const void* pointer) {
    char text[48];
    std::snprintf(text, sizeof text, "%s0x%08x\r\n", label,
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

}  // namespace

CSocketTransport::CSocketTransport() = default;

CSocketTransport::~CSocketTransport() = default;

// ---- posting calls (owner's thread) ----

bool CSocketTransport::OpenSocket(const CSocketOpenParams& params) {
    // Checked on the owner's thread (opened_ is atomic), so a second open fails without posting;
    // Open checks again on the transport thread.
    if (opened_) return false;
    return CallSynchronously([this, &params] { return Open(params); });
}

bool CSocketTransport::CloseSocket() {
    return CallSynchronously([this] { return Close(); });
}

bool CSocketTransport::SetSocketLogParams(std::unique_ptr<CNetLogParams> params) {
    // A transport that is not open, or null settings, is refused here; SetLogParams discards the
    // settings if the transport has closed by the time the task runs.
    if (!opened_ || !params) return false;
    return Post([this, params = std::move(params)]() mutable { SetLogParams(std::move(params)); });
}

bool CSocketTransport::PostCreateSocket(CNetClient* client,
                                        std::unique_ptr<CContextSocket> context) {
    if (client == nullptr || !context) return false;
    // The lambda owns the context and is mutable so the context can be moved on into
    // CreateContext.
    return Post([this, client, context = std::move(context)]() mutable {
        CreateContext(client, std::move(context));
    });
}

bool CSocketTransport::PostSocketSend(CNetClient* client, std::int32_t contextId, const void* bytes,
                                      std::uint32_t size) {
    // A null pointer is accepted only with size zero, which posts an empty message.
    if (client == nullptr || (bytes == nullptr && size != 0)) return false;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    // The bytes are copied into a vector owned by the task, so the caller's buffer is free once
    // this returns.
    return Post([this, client, contextId, message = std::vector<std::uint8_t>(first, first + size)] {
        Send(client, contextId, message);
    });
}

bool CSocketTransport::DestroySocketContext(CNetClient* client, std::int32_t contextId,
                                            std::uint32_t timeoutMs) {
    // Without a running transport thread nothing would run the task, so the call fails at once.
    if (!IsRunning()) return false;
    return CallOnClientEvent(client, timeoutMs,
                             [this, client, contextId] { return RemoveContext(client, contextId); });
}

bool CSocketTransport::ReplaceSocketClient(CNetClient* client, std::int32_t contextId,
                                           CNetClient* newClient, std::uint32_t timeoutMs) {
    if (!IsRunning() || newClient == nullptr) return false;
    return CallOnClientEvent(client, timeoutMs, [this, client, contextId, newClient] {
        return ReplaceClient(client, contextId, newClient);
    });
}

// ---- transport thread ----

void CSocketTransport::InitSocket() {
    // Both messages carry only numbers (a resolve handle or a socket handle plus packed bits), so
    // each handler finds its context by searching contexts_.
    RegisterHandler(eNetMessage_SocketResolved, this, &CSocketTransport::OnResolved);
    RegisterHandler(eNetMessage_SocketEvent, this, &CSocketTransport::OnSocketEvent);
}

// Close returns false if already closed; that result is ignored here.
void CSocketTransport::ExitSocket() { Close(); }

// The totals are plain integers updated on the transport thread through AddTo.
void CSocketTransport::FillStatistics(CNetStatistics& statistics) const {
    statistics.socketSent = bytesSent_;
    statistics.socketReceived = bytesReceived_;
}

void CSocketTransport::SendSocketError(CNetClient* client, std::int32_t kind, std::int32_t code,
                                       std::int32_t id) {
    if (client == nullptr) return;
    client->OnSocketError(std::make_unique<CNetErrorInfo>(CNetErrorInfo{kind, code, id}));
}

// A context is matched by the pair (client, id), so two clients may each have a context with the
// same id.
CSocketTransport::ContextList::iterator CSocketTransport::FindContext(CNetClient* client,
                                                                      std::int32_t id) {
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
        if ((*it)->Client() == client && (*it)->GetId() == id) return it;
    }
    return contexts_.end();
}

// The context leaves the list first. Any refused certificate is taken from the connector before
// CloseContext, and the context is destroyed. Only then is the client told, certificate first,
// then the error with the saved id. The error line goes to the context's own log while the log is
// still open.
void CSocketTransport::Fail(ContextList::iterator it, Failure failure) {
    std::unique_ptr<CContextSocket> context = std::move(*it);
    contexts_.erase(it);
    CNetClient* client = context->Client();
    const std::int32_t id = context->GetId();
    CNetLogWriter(context->Log()).ErrorLine(failure.code);
    std::unique_ptr<CSslCertData> refused;
    if (context->connector_) refused = context->connector_->TakeRefusedCertificate();
    context->CloseContext();
    context.reset();
    if (refused && client != nullptr) client->OnCertificate(id, std::move(refused));
    SendSocketError(client, failure.kind, failure.code, id);
}

bool CSocketTransport::Open(const CSocketOpenParams& params) {
    if (opened_) return false;
    // OpenSSL is initialised only when TLS is asked for; if that fails, the transport stays closed
    // and the settings are not stored.
    if (params.tls && OPENSSL_init_ssl(0, nullptr) != 1) return false;
    openParams_ = params;
    opened_ = true;
    return true;
}

bool CSocketTransport::Close() {
    if (!opened_) return false;
    // Each context is unlinked before CloseContext, so the loop ends with an empty list; no client
    // gets SendSocketError here.
    while (!contexts_.empty()) {
        std::unique_ptr<CContextSocket> context = std::move(contexts_.front());
        contexts_.pop_front();
        context->CloseContext();
    }
    opened_ = false;
    return true;
}

// Closes and drops every context of the given client without sending it an error; erase returns
// the next iterator, which keeps the loop valid.
void CSocketTransport::DetachContextsOf(CNetClient* client) {
    for (auto it = contexts_.begin(); it != contexts_.end();) {
        if ((*it)->Client() != client) {
            ++it;
            continue;
        }
        (*it)->CloseContext();
        it = contexts_.erase(it);
    }
}

void CSocketTransport::SetLogParams(std::unique_ptr<CNetLogParams> params) {
    // Settings arriving after a close are dropped with the unique_ptr.
    if (opened_) logParams_ = std::move(params);
}

void CSocketTransport::CreateContext(CNetClient* client, std::unique_ptr<CContextSocket> context) {
    // The id is read first because an early return destroys the context.
    const std::int32_t id = context->GetId();
    if (!opened_) {
        // A closed transport reports id 0, not the context's id.
        SendSocketError(client, eNetError_SocketNotOpen, 0, 0);
        return;
    }
    // A repeated (client, id) pair is refused with kErrorInternetHandleExists; the new context is
    // dropped and the existing one kept.
    if (FindContext(client, id) != contexts_.end()) {
        SendSocketError(client, eNetError_SocketCreateFailed, kErrorInternetHandleExists, id);
        return;
    }
    context->SetClient(client);
    context->SetName(ContextLogName(kTransportWord, context->GetName(), id));
    // A log is opened only when log settings exist and the caller supplied no log of its own.
    if (logParams_ && context->Log() == nullptr) {
        context->SetLog(OpenContextLog(*logParams_, context->GetName()));
    }
    CNetLogWriter log(context->Log());
    log.Header("Socket context created");
    log.Field(kLabelUrl, context->GetUrl().Url());
    log.Field(kLabelId, id);
    const bool tls = (context->framing_ & eSocketFraming_Tls) != 0;
    if (tls && openParams_.tls) {
        log.Raw("TLS: OpenSSL " + std::string(OpenSSL_version(OPENSSL_VERSION_STRING)) +
                " (linked; libraries named at open: \"" + openParams_.cryptoLibrary + "\", \"" +
                openParams_.sslLibrary + "\")\r\n");
    }
    log.End();
    context->SetSentForward(AddTo, &bytesSent_);
    context->SetReceivedForward(AddTo, &bytesReceived_);
    context->assembler_ =
        std::make_unique<CSocketAssembler>(context->framing_, context->terminator_);
    if (tls) context->connector_ = std::make_unique<COpenSSLConnector>(context->Log());
    // The context is listed before any failure check, so Fail can remove it through an iterator
    // and report it the usual way.
    contexts_.push_back(std::move(context));
    const auto it = std::prev(contexts_.end());
    if (tls && !openParams_.tls) {
        // TLS was not asked for when the transport opened.
        Fail(it, {eNetError_SocketCreateFailed, COpenSSLConnector::kSslErrorCode});
        return;
    }
    const Failure failure = BeginConnect(**it);
    // A nonzero kind from the first connect step fails the context at once.
    if (failure.kind != 0) Fail(it, failure);
}

void CSocketTransport::Send(CNetClient* client, std::int32_t contextId,
                            const std::vector<std::uint8_t>& bytes) {
    // A closed transport is treated as having no such context.
    const auto it = opened_ ? FindContext(client, contextId) : contexts_.end();
    if (it == contexts_.end()) {
        SendSocketError(client, eNetError_SocketNoContext, 0, 0);
        return;
    }
    CContextSocket& context = **it;
    // Sending before the connection is up is allowed: the message is only queued, and the log
    // header says so.
    const bool ready = context.state_ == eSocketState_Connected;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    CNetLogWriter log(context.Log());
    log.Header(ready ? "Sending" : "Sending (not ready)");
    log.Raw("<Start Sending>\n");
    // The log gets the message as given, not the framed bytes.
    log.Raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
    log.Raw("<End Sending>\n");
    log.End();
    // With TLS the framed message goes straight to the connector's plain side.
    CBuffer& out = context.connector_ ? context.connector_->AppSend() : context.sendBuffer_;
    // An encoding failure is reported as out of memory and ends the context.
    if (!EncodeSocketMessage(bytes.data(), size, context.framing_, context.terminator_, out)) {
        Fail(it, {eNetError_SocketWrite, kErrorNotEnoughMemory});
        return;
    }
    // The bytes leave when the socket is next reported writable (or, before the connection,
    // once it is made): messages queued behind this one join it in one TLS pass and one send.
}

bool CSocketTransport::RemoveContext(CNetClient* client, std::int32_t contextId) {
    const auto it = opened_ ? FindContext(client, contextId) : contexts_.end();
    if (it == contexts_.end()) {
        SendSocketError(client, eNetError_SocketNoContext, 0, 0);
        return false;
    }
    (*it)->CloseContext();
    contexts_.erase(it);
    return true;
}

bool CSocketTransport::ReplaceClient(CNetClient* client, std::int32_t contextId,
                                     CNetClient* newClient) {
    const auto it = opened_ ? FindContext(client, contextId) : contexts_.end();
    if (it == contexts_.end()) {
        SendSocketError(client, eNetError_SocketNoContext, 0, 0);
        return false;
    }
    CNetLogWriter log((*it)->Log());
    log.Header("Net client replaced");
    log.Raw(Hex32("Old: ", client));
    log.Raw(Hex32("New: ", newClient));
    log.End();
    (*it)->SetClient(newClient);
    return true;
}

// w is the resolve handle. The context holding that handle with a finished resolution takes the
// result, and the handler returns after handling one context. A handle no context holds is
// ignored.
platform::LRESULT CSocketTransport::OnResolved(platform::WPARAM w, platform::LPARAM) {
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
        CContextSocket& context = **it;
        if (context.resolveHandle_ != w || !context.resolution_ || !context.resolution_->Done()) {
            continue;
        }
        // The resolution is moved out and the handle cleared before any failure, so a repeated
        // message with the same handle matches nothing.
        const std::shared_ptr<platform::HostResolution> resolution = std::move(context.resolution_);
        context.resolveHandle_ = 0;
        if (resolution->Error() != 0) {
            Fail(it, {eNetError_SocketResolve, resolution->Error()});
            return 0;
        }
        std::vector<platform::SocketAddress> addresses = resolution->Addresses();
        // The first address is tried now; the others wait in fallbacks_, in order, for
        // OnSocketEvent to try after a failed connect.
        context.address_ = addresses.front();
        context.fallbacks_.assign(addresses.begin() + 1, addresses.end());
        context.state_ = eSocketState_Resolved;
        CNetLogWriter log(context.Log());
        log.Header("Address resolved");
        log.Field(kLabelIp, context.address_.Text());
        log.End();
        const Failure failure = OpenAndConnect(context);
        if (failure.kind != 0) Fail(it, failure);
        return 0;
    }
    return 0;
}

platform::LRESULT CSocketTransport::OnSocketEvent(platform::WPARAM w, platform::LPARAM l) {
    // l packs readiness bits in its low word and an error code in its high word; for example, l =
    // 0x00050001 gives event 1 (read) and error 5.
    const auto event = static_cast<std::uint32_t>(l) & 0xFFFFu;
    const auto error = static_cast<std::int32_t>((static_cast<std::uint32_t>(l) >> 16) & 0xFFFFu);
    auto it = contexts_.begin();
    while (it != contexts_.end() && (*it)->socket_ != static_cast<int>(w)) ++it;
    if (it == contexts_.end()) return 0;
    CContextSocket& context = **it;
    context.eventPosted_ = false;
    if ((event & eSocketEvent_Connect) != 0) {
        // A connect error with no fallback left ends the context; otherwise the failed socket is
        // closed and the next address is tried.
        if (error != 0 && context.fallbacks_.empty()) {
            Fail(it, {eNetError_SocketConnect, error});
            return 0;
        }
        Failure failure;
        if (error != 0) {
            // A name with several addresses (IPv6 and IPv4, say): the next one is tried.
            CNetLogWriter(context.Log()).ErrorLine(error);
            platform::CloseTcpSocket(context.socket_);
            context.socket_ = -1;
            context.address_ = context.fallbacks_.front();
            context.fallbacks_.erase(context.fallbacks_.begin());
            failure = OpenAndConnect(context);
        } else {
            failure = Connected(context);
        }
        if (failure.kind != 0) Fail(it, failure);
        // A connect event returns here, so read or write bits in the same message are not handled.
        return 0;
    }
    if ((event & eSocketEvent_Read) != 0) {
        bool closed = false;
        Failure failure = Receive(context, &closed);
        // A read that succeeds but reports the peer closed becomes eNetError_SocketClosed with the
        // connection-reset code.
        if (failure.kind == 0 && closed) {
            CNetLogWriter log(context.Log());
            log.Header("Socket closed");
            log.Field(kLabelSocket, context.socket_);
            failure = {eNetError_SocketClosed, platform::kWsaConnectionReset};
        }
        if (failure.kind != 0) {
            Fail(it, failure);
            // Returning after Fail keeps the write step off a context that has just been
            // destroyed.
            return 0;
        }
    }
    if ((event & eSocketEvent_Write) != 0) {
        // Write readiness sends what Send queued, through the TLS connector when there is one.
        const Failure failure = PushOut(context);
        if (failure.kind != 0) Fail(it, failure);
    }
    return 0;
}

}  // namespace NetEx
