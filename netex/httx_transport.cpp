/*
 * Runs the Httx transport across two threads. Each Post method, on the owner's thread, checks its
 * arguments and queues a handler that runs on the transport thread against contexts_. InitHttx
 * creates the waiter holding the libcurl multi handle, binds NextDueMs and RequestService to it,
 * and registers OnStatus, which runs Service, for the message RequestService posts. Open must
 * succeed before any context is created. Each context, keyed by client and id, owns its requests,
 * and destroying it closes their transfers; contexts forward byte counts into bytesSent_ and
 * bytesReceived_ for FillStatistics.
 */
#include "netex/httx_transport.h"

#include <curl/curl.h>

#include "netex/net_errors.h"
#include "netex/net_log.h"

namespace NetEx {

namespace {
// The word context log names start with (see CreateContext).
constexpr const char* kTransportWord = "Httx";
// At least this many connections per server, as the transfers of one context may run side by
// side.
constexpr long kConnectionsPerServer = 10;

// Adds amount to the 64-bit counter that user points at; CreateContext passes bytesSent_ for sent
// bytes and bytesReceived_ for received ones.
void ForwardSent(void* user, std::uint64_t amount) { *static_cast<std::uint64_t*>(user) += amount; }
}  // namespace

CHttxTransport::CHttxTransport() = default;

CHttxTransport::~CHttxTransport() = default;

// ---- posting calls (owner's thread) ----

bool CHttxTransport::OpenHttx(const CHttxOpenParams& params) {
    // params is captured by reference, so Open must have run before OpenHttx returns. A second
    // open is refused here and again in Open.
    if (opened_) return false;
    return CallSynchronously([this, &params] { return Open(params); });
}

bool CHttxTransport::CloseHttx() {
    return CallSynchronously([this] { return Close(); });
}

bool CHttxTransport::SetHttxLogParams(std::unique_ptr<CNetLogParams> params) {
    if (!opened_ || !params) return false;
    // The log parameters move into the queued task, so the caller gives them up even though they
    // are applied later.
    return Post([this, params = std::move(params)]() mutable { SetLogParams(std::move(params)); });
}

// Scheme and a non-zero maximum chunk are checked before queuing, so such a context never reaches
// the transport thread. CreateContext checks the scheme again, together with the host.
bool CHttxTransport::PostCreateContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    if (!opened_ || client == nullptr || !context) return false;
    const std::int32_t scheme = context->GetUrl().Scheme();
    if (scheme != CUrlComponents::kSchemeHttp && scheme != CUrlComponents::kSchemeHttps) {
        return false;
    }
    if (context->GetMaxChunk() == 0) return false;
    return Post([this, client, context = std::move(context)]() mutable {
        CreateContext(client, std::move(context));
    });
}

bool CHttxTransport::PostModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    if (!opened_ || client == nullptr || !context) return false;
    return Post([this, client, context = std::move(context)]() mutable {
        ModifyContext(client, std::move(context));
    });
}

bool CHttxTransport::PostDestroyContext(CNetClient* client, std::int32_t contextId) {
    if (!opened_ || client == nullptr) return false;
    return Post([this, client, contextId] { RemoveContext(client, contextId); });
}

bool CHttxTransport::PostSendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request) {
    if (!opened_ || client == nullptr || !request) return false;
    return Post([this, client, request = std::move(request)]() mutable {
        SendRequest(client, std::move(request));
    });
}

bool CHttxTransport::PostCancelRequest(CNetClient* client, std::int32_t contextId,
                                       std::int32_t requestId) {
    if (!opened_ || client == nullptr) return false;
    return Post([this, client, contextId, requestId] {
        CancelRequest(client, contextId, requestId);
    });
}

// A rate of 0 or below removes the client's cap once the task runs.
bool CHttxTransport::PostReceiveLimit(CNetClient* client, std::int64_t bytesPerSecond) {
    if (!opened_ || client == nullptr) return false;
    return Post([this, client, bytesPerSecond] { SetReceiveLimit(client, bytesPerSecond); });
}

// ---- transport thread ----

void CHttxTransport::InitHttx() {
    waiter_ = std::make_shared<CCurlWaiter>();
    // libcurl opens at most 10 connections to one server at a time, for all contexts together.
    curl_multi_setopt(waiter_->Multi(), CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerServer);
    // The waiter is handed NextDueMs and RequestService. NextDueMs answers -1 when no transfer
    // runs.
    waiter_->Bind([this] { return NextDueMs(); }, [this] { RequestService(); });
    platform::SetCurrentThreadWaiter(waiter_);

    RegisterHandler(eNetMessage_HttxStatus, this, &CHttxTransport::OnStatus);
}

void CHttxTransport::ExitHttx() {
    // Close destroys every context and its transfers but leaves the caps, so they are dropped here
    // too.
    Close();
    limiters_.clear();
}

void CHttxTransport::FillStatistics(CNetStatistics& statistics) const {
    statistics.httxSent = bytesSent_;
    statistics.httxReceived = bytesReceived_;
}

void CHttxTransport::SendHttpError(CNetClient* client, std::int32_t kind, std::int32_t code,
                                   std::int32_t id) {
    // Without a client nothing is reported.
    if (client == nullptr) return;
    client->OnHttpError(std::make_unique<CNetErrorInfo>(CNetErrorInfo{kind, code, id}));
}

CHttxTransport::ContextList::iterator CHttxTransport::FindContext(CNetClient* client,
                                                                  std::int32_t id) {
    // Contexts are keyed by client and id together, so two clients may use the same id.
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
        if ((*it)->Client() == client && (*it)->GetId() == id) return it;
    }
    return contexts_.end();
}

bool CHttxTransport::Open(const CHttxOpenParams& params) {
    // Needs the waiter and multi handle from InitHttx. The operator's trust anchors are read once
    // here and used by each OpenTransfer.
    if (opened_ || waiter_ == nullptr || waiter_->Multi() == nullptr) return false;
    openParams_ = params;
    anchors_ = platform::OperatorTrustAnchors();
    opened_ = true;
    return true;
}

bool CHttxTransport::Close() {
    if (!opened_) return false;
    CloseAllContexts();
    opened_ = false;
    return true;
}

void CHttxTransport::CloseAllContexts() {
    // Each context leaves the list before DestroyContext runs on it.
    while (!contexts_.empty()) {
        std::unique_ptr<CContextHttx> context = std::move(contexts_.front());
        contexts_.pop_front();
        DestroyContext(*context);
    }
}

void CHttxTransport::DetachContextsOf(CNetClient* client) {
    for (auto it = contexts_.begin(); it != contexts_.end();) {
        if ((*it)->Client() != client) {
            ++it;
            continue;
        }
        std::unique_ptr<CContextHttx> context = std::move(*it);
        // erase returns the next position, so the loop goes on without skipping a context.
        it = contexts_.erase(it);
        DestroyContext(*context);
    }
    // The client may be gone once detached: its cap goes with it.
    const std::size_t index = LimiterIndex(client);
    if (index < limiters_.size()) {
        limiters_.erase(limiters_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void CHttxTransport::DestroyContext(CContextHttx& context) {
    // Only a connected context has requests, and each is closed and freed here without a callback
    // to the client.
    if (context.connected_) {
        while (!context.requests_.empty()) {
            std::unique_ptr<CRequestHttx> request = std::move(context.requests_.front());
            context.requests_.pop_front();
            CloseTransfer(*request);
        }
        CNetLogWriter log(context.Log());
        log.Header("Destroying context");
        log.End();
        log.HeaderWithoutTitle();
        log.End();
        context.connected_ = false;
    }
    // Clearing transport_ stops the header and body callbacks, which check it, from reaching the
    // transport.
    context.transport_ = nullptr;
    context.CloseContext();
}

void CHttxTransport::SetLogParams(std::unique_ptr<CNetLogParams> params) {
    if (opened_) logParams_ = std::move(params);
}

void CHttxTransport::CreateContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    const std::int32_t id = context->GetId();
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return;
    }
    // A second context with the same id for the same client is refused with
    // kErrorInternetHandleExists.
    if (FindContext(client, id) != contexts_.end()) {
        SendHttpError(client, eNetError_HttxCreateFailed, kErrorInternetHandleExists, id);
        return;
    }
    context->transport_ = this;
    context->SetClient(client);
    context->SetName(ContextLogName(kTransportWord, context->GetName(), id));
    // A log opens only when log parameters are set and the context brought none of its own.
    if (logParams_ && context->Log() == nullptr) {
        context->SetLog(OpenContextLog(*logParams_, context->GetName()));
    }
    // Connections are made per transfer (and kept for reuse by libcurl); here only what a
    // transfer needs is checked.
    const CUrlComponents& url = context->GetUrl();
    std::int32_t error = 0;
    if (url.Scheme() != CUrlComponents::kSchemeHttp &&
        url.Scheme() != CUrlComponents::kSchemeHttps) {
        error = kErrorInternetUnrecognizedScheme;
    } else if (url.Host().empty()) {
        error = kErrorInternetInvalidUrl;
    }
    CNetLogWriter log(context->Log());
    log.Header("Creating context");
    log.Field(kLabelUrl, url.Url());
    log.Field(kLabelId, id);
    log.Field(kLabelArgs, url.Extra());
    log.Field(kLabelTimeout, context->GetTimeout());
    log.Field(kLabelChunk, context->GetMaxChunk());
    log.End();
    // A failed context is closed and freed here, and the client gets only the error.
    if (error != 0) {
        log.ErrorLine(error);
        context->CloseContext();
        context.reset();
        SendHttpError(client, eNetError_HttxCreateFailed, error, id);
        return;
    }
    context->connected_ = true;
    // The context's byte counts feed the transport totals through ForwardSent.
    context->SetSentForward(ForwardSent, &bytesSent_);
    context->SetReceivedForward(ForwardSent, &bytesReceived_);
    contexts_.push_back(std::move(context));
    client->OnContextCreated(id);
}

void CHttxTransport::ModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> carried) {
    const std::int32_t id = carried->GetId();
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return;
    }
    const auto it = FindContext(client, id);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, id);
        return;
    }
    CContextHttx& context = **it;
    // The carried context's arguments are parsed into the existing URL and the extra part is
    // rebuilt. A time-out or chunk of 0 keeps the current value.
    context.Url().ParseArguments(carried->GetUrl().Extra(), true);
    context.Url().RebuildExtra();
    if (carried->GetTimeout() != 0) context.SetTimeout(carried->GetTimeout());
    if (carried->GetMaxChunk() != 0) context.SetMaxChunk(carried->GetMaxChunk());
    CNetLogWriter log(context.Log());
    log.Header("Modifying context");
    log.Field(kLabelArgs, context.GetUrl().Extra());
    log.Field(kLabelTimeout, context.GetTimeout());
    log.Field(kLabelChunk, context.GetMaxChunk());
    log.End();
    carried.reset();
    client->OnContextModified(id);
}

void CHttxTransport::RemoveContext(CNetClient* client, std::int32_t id) {
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return;
    }
    const auto it = FindContext(client, id);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, id);
        return;
    }
    std::unique_ptr<CContextHttx> context = std::move(*it);
    contexts_.erase(it);
    DestroyContext(*context);
    context.reset();
    // The client is told only after the context and its transfers are gone.
    client->OnContextDestroyed(id);
}

void CHttxTransport::SendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request) {
    const auto it = FindContext(client, request->GetContextId());
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, request->GetContextId());
        return;
    }
    CContextHttx& context = **it;
    // context_ must be set before OpenTransfer, which reads the context's URL through it.
    request->context_ = &context;
    const auto maxChunk = static_cast<std::uint32_t>(context.GetMaxChunk());
    // A round size of 0 means no rounds; a larger one is cut to the context's maximum.
    if (request->chunk_ != 0 && maxChunk < request->chunk_) request->chunk_ = maxChunk;

    // The request's URL continues the context's: same server, the context path followed by the
    // request path, and the context's arguments over the request's.
    const CUrlComponents& base = context.GetUrl();
    CUrlComponents& url = request->Url();
    url.SetSchemeName(base.SchemeName());
    url.SetScheme(base.Scheme());
    url.SetHost(base.Host());
    url.SetPort(base.Port());
    url.SetUserName(base.UserName());
    url.SetPassword(base.Password());
    // Example: context path "/api" and request path "/items" give "/api/items". The context's
    // server and credentials replace the request's.
    url.SetPath(base.Path() + url.Path());
    // The context's arguments merge in only when the request asks for it.
    if (request->GetMergeArguments() && !base.Extra().empty()) {
        url.ParseArguments(base.Extra(), false);
    }
    url.RebuildExtra();
    url.BuildUrl();

    CNetLogWriter log(context.Log());
    log.Header("Sending request");
    log.Field(kLabelPath, url.ObjectName());
    log.Field(kLabelId, request->GetRequestId());
    if (request->Headers().Size() != 0) {
        log.Block("Header:", request->Headers().Data(), request->Headers().Size());
    }
    if (request->Body().Size() != 0) {
        log.Field(kLabelSize, static_cast<std::int64_t>(request->Body().Size()));
        log.Block("Data:", request->Body().Data(), request->Body().Size());
    }
    log.End();

    std::int32_t error = OpenTransfer(*request);
    if (error == 0) error = StartTransfer(*request);
    // Only a started transfer joins the context's list. On failure, CloseTransfer frees what
    // OpenTransfer set up and the client gets the request back marked failed.
    if (error == 0) {
        context.requests_.push_back(std::move(request));
        return;
    }
    request->error_ = error;
    request->failed_ = kRequestFailed;
    log.ErrorLine(error);
    CloseTransfer(*request);
    client->OnRequestCompleted(std::move(request));
}

void CHttxTransport::CancelRequest(CNetClient* client, std::int32_t contextId,
                                   std::int32_t requestId) {
    const auto it = FindContext(client, contextId);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, contextId);
        return;
    }
    CContextHttx& context = **it;
    // An unknown request id does nothing. A found request is closed and freed without a callback
    // to the client.
    for (auto request = context.requests_.begin(); request != context.requests_.end(); ++request) {
        if ((*request)->GetRequestId() != requestId) continue;
        CNetLogWriter log(context.Log());
        log.Header("Canceling request");
        log.Field(kLabelPath, (*request)->GetUrl().ObjectName());
        log.Field(kLabelId, (*request)->GetRequestId());
        log.End();
        std::unique_ptr<CRequestHttx> dropped = std::move(*request);
        context.requests_.erase(request);
        CloseTransfer(*dropped);
        break;
    }
}

platform::LRESULT CHttxTransport::OnStatus(platform::WPARAM, platform::LPARAM) {
    // The flag is cleared before Service runs, so a RequestService call during or after it can
    // post again.
    servicePosted_ = false;
    Service();
    return 0;
}

}  // namespace NetEx
