#include "netex/httx_transport.h"

#include <curl/curl.h>

#include "netex/net_errors.h"
#include "netex/net_log.h"

namespace NetEx {

namespace {
constexpr const char* kTransportWord = "Httx";
// At least this many connections per server, as the transfers of one context may run side by
// side.
constexpr long kConnectionsPerServer = 10;

void ForwardSent(void* user, std::uint64_t amount) { *static_cast<std::uint64_t*>(user) += amount; }
}  // namespace

CHttxTransport::CHttxTransport() = default;

CHttxTransport::~CHttxTransport() = default;

// ---- posting calls (owner's thread) ----

bool CHttxTransport::OpenHttx(const CHttxOpenParams& params) {
    if (opened_) return false;
    return CallSynchronously(eNetMessage_HttxOpen, reinterpret_cast<platform::LPARAM>(&params));
}

bool CHttxTransport::CloseHttx() { return CallSynchronously(eNetMessage_HttxClose, 0); }

bool CHttxTransport::SetHttxLogParams(std::unique_ptr<CNetLogParams> params) {
    if (!opened_ || !params) return false;
    return PostOwned(eNetMessage_HttxLogParams, nullptr, std::move(params));
}

bool CHttxTransport::PostCreateContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    if (!opened_ || client == nullptr || !context) return false;
    const std::int32_t scheme = context->GetUrl().Scheme();
    if (scheme != CUrlComponents::kSchemeHttp && scheme != CUrlComponents::kSchemeHttps) {
        return false;
    }
    if (context->GetMaxChunk() == 0) return false;
    return PostOwned(eNetMessage_HttxCreateContext, client, std::move(context));
}

bool CHttxTransport::PostModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> context) {
    if (!opened_ || client == nullptr || !context) return false;
    return PostOwned(eNetMessage_HttxModifyContext, client, std::move(context));
}

bool CHttxTransport::PostDestroyContext(CNetClient* client, std::int32_t contextId) {
    if (!opened_ || client == nullptr) return false;
    return PostToWindow(eNetMessage_HttxDestroyContext, reinterpret_cast<platform::WPARAM>(client),
                        contextId);
}

bool CHttxTransport::PostSendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request) {
    if (!opened_ || client == nullptr || !request) return false;
    return PostOwned(eNetMessage_HttxSendRequest, client, std::move(request));
}

bool CHttxTransport::PostCancelRequest(CNetClient* client, std::int32_t contextId,
                                       std::int32_t requestId) {
    if (!opened_ || client == nullptr) return false;
    return PostOwned(eNetMessage_HttxCancelRequest, client,
                     std::make_unique<CHttxCancel>(CHttxCancel{contextId, requestId}));
}

bool CHttxTransport::PostReceiveLimit(CNetClient* client, std::int64_t bytesPerSecond) {
    static_assert(sizeof(platform::LPARAM) >= sizeof(std::int64_t));
    if (!opened_ || client == nullptr) return false;
    return PostToWindow(eNetMessage_HttxReceiveLimit, reinterpret_cast<platform::WPARAM>(client),
                        static_cast<platform::LPARAM>(bytesPerSecond));
}

// ---- transport thread ----

void CHttxTransport::InitHttx() {
    waiter_ = std::make_shared<CCurlWaiter>();
    curl_multi_setopt(waiter_->Multi(), CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerServer);
    waiter_->Bind([this] { return NextDueMs(); }, [this] { RequestService(); });
    platform::SetCurrentThreadWaiter(waiter_);

    RegisterHandler(eNetMessage_HttxOpen, this, &CHttxTransport::OnOpen);
    RegisterHandler(eNetMessage_HttxClose, this, &CHttxTransport::OnClose);
    RegisterHandler(eNetMessage_HttxLogParams, this, &CHttxTransport::OnLogParams);
    RegisterHandler(eNetMessage_HttxCreateContext, this, &CHttxTransport::OnCreateContext);
    RegisterHandler(eNetMessage_HttxModifyContext, this, &CHttxTransport::OnModifyContext);
    RegisterHandler(eNetMessage_HttxDestroyContext, this, &CHttxTransport::OnDestroyContext);
    RegisterHandler(eNetMessage_HttxSendRequest, this, &CHttxTransport::OnSendRequest);
    RegisterHandler(eNetMessage_HttxCancelRequest, this, &CHttxTransport::OnCancelRequest);
    RegisterHandler(eNetMessage_HttxStatus, this, &CHttxTransport::OnStatus);
    RegisterHandler(eNetMessage_HttxReceiveLimit, this, &CHttxTransport::OnReceiveLimit);
}

void CHttxTransport::ExitHttx() {
    OnClose(0, 0);
    limiters_.clear();
}

void CHttxTransport::FillStatistics(CNetStatistics& statistics) const {
    statistics.httxSent = bytesSent_;
    statistics.httxReceived = bytesReceived_;
}

void CHttxTransport::SendHttpError(CNetClient* client, std::int32_t kind, std::int32_t code,
                                   std::int32_t id) {
    if (client == nullptr) return;
    client->OnHttpError(std::make_unique<CNetErrorInfo>(CNetErrorInfo{kind, code, id}));
}

CHttxTransport::ContextList::iterator CHttxTransport::FindContext(CNetClient* client,
                                                                  std::int32_t id) {
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
        if ((*it)->Client() == client && (*it)->GetId() == id) return it;
    }
    return contexts_.end();
}

platform::LRESULT CHttxTransport::OnOpen(platform::WPARAM, platform::LPARAM l) {
    result_ = 0;
    CEventRiser riser(event_);
    if (opened_) return 0;
    const auto* params = reinterpret_cast<const CHttxOpenParams*>(l);
    if (params == nullptr || waiter_ == nullptr || waiter_->Multi() == nullptr) return 0;
    openParams_ = *params;
    anchors_ = platform::OperatorTrustAnchors();
    result_ = 1;
    opened_ = true;
    return 0;
}

platform::LRESULT CHttxTransport::OnClose(platform::WPARAM, platform::LPARAM) {
    result_ = 0;
    CEventRiser riser(event_);
    if (!opened_) return 0;
    CloseAllContexts();
    opened_ = false;
    result_ = 1;
    return 0;
}

void CHttxTransport::CloseAllContexts() {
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
    context.transport_ = nullptr;
    context.CloseContext();
}

platform::LRESULT CHttxTransport::OnLogParams(platform::WPARAM, platform::LPARAM l) {
    std::unique_ptr<CNetLogParams> params(reinterpret_cast<CNetLogParams*>(l));
    if (opened_) logParams_ = std::move(params);
    return 0;
}

platform::LRESULT CHttxTransport::OnCreateContext(platform::WPARAM w, platform::LPARAM l) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    std::unique_ptr<CContextHttx> context(reinterpret_cast<CContextHttx*>(l));
    if (!context) return 0;
    const std::int32_t id = context->GetId();
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return 0;
    }
    if (FindContext(client, id) != contexts_.end()) {
        SendHttpError(client, eNetError_HttxCreateFailed, kErrorInternetHandleExists, id);
        return 0;
    }
    context->transport_ = this;
    context->SetClient(client);
    context->SetName(ContextLogName(kTransportWord, context->GetName(), id));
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
    if (error != 0) {
        log.ErrorLine(error);
        context->CloseContext();
        context.reset();
        SendHttpError(client, eNetError_HttxCreateFailed, error, id);
        return 0;
    }
    context->connected_ = true;
    context->SetSentForward(ForwardSent, &bytesSent_);
    context->SetReceivedForward(ForwardSent, &bytesReceived_);
    contexts_.push_back(std::move(context));
    client->OnContextCreated(id);
    return 0;
}

platform::LRESULT CHttxTransport::OnModifyContext(platform::WPARAM w, platform::LPARAM l) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    std::unique_ptr<CContextHttx> carried(reinterpret_cast<CContextHttx*>(l));
    if (!carried) return 0;
    const std::int32_t id = carried->GetId();
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return 0;
    }
    const auto it = FindContext(client, id);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, id);
        return 0;
    }
    CContextHttx& context = **it;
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
    return 0;
}

platform::LRESULT CHttxTransport::OnDestroyContext(platform::WPARAM w, platform::LPARAM l) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    const auto id = static_cast<std::int32_t>(l);
    if (!opened_) {
        SendHttpError(client, eNetError_HttxNotOpen, 0, 0);
        return 0;
    }
    const auto it = FindContext(client, id);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, id);
        return 0;
    }
    std::unique_ptr<CContextHttx> context = std::move(*it);
    contexts_.erase(it);
    DestroyContext(*context);
    context.reset();
    client->OnContextDestroyed(id);
    return 0;
}

platform::LRESULT CHttxTransport::OnSendRequest(platform::WPARAM w, platform::LPARAM l) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    std::unique_ptr<CRequestHttx> request(reinterpret_cast<CRequestHttx*>(l));
    if (!request) return 0;
    const auto it = FindContext(client, request->GetContextId());
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, request->GetContextId());
        return 0;
    }
    CContextHttx& context = **it;
    request->context_ = &context;
    const auto maxChunk = static_cast<std::uint32_t>(context.GetMaxChunk());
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
    url.SetPath(base.Path() + url.Path());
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
    if (error == 0) {
        context.requests_.push_back(std::move(request));
        return 0;
    }
    request->error_ = error;
    request->failed_ = kRequestFailed;
    log.ErrorLine(error);
    CloseTransfer(*request);
    client->OnRequestCompleted(std::move(request));
    return 0;
}

platform::LRESULT CHttxTransport::OnCancelRequest(platform::WPARAM w, platform::LPARAM l) {
    auto* client = reinterpret_cast<CNetClient*>(w);
    std::unique_ptr<CHttxCancel> cancel(reinterpret_cast<CHttxCancel*>(l));
    if (!cancel) return 0;
    const auto it = FindContext(client, cancel->contextId);
    if (it == contexts_.end()) {
        SendHttpError(client, eNetError_HttxNoContext, 0, cancel->contextId);
        return 0;
    }
    CContextHttx& context = **it;
    for (auto request = context.requests_.begin(); request != context.requests_.end(); ++request) {
        if ((*request)->GetRequestId() != cancel->requestId) continue;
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
    return 0;
}

platform::LRESULT CHttxTransport::OnStatus(platform::WPARAM, platform::LPARAM) {
    servicePosted_ = false;
    Service();
    return 0;
}

}  // namespace NetEx
