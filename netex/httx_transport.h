// CHttxTransport: HTTP and HTTPS requests on the transport thread, with libcurl's multi
// interface.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "netex/context_httx.h"
#include "netex/curl_waiter.h"
#include "netex/net_transport_base.h"
#include "netex/receive_limiter.h"
#include "netex/request_httx.h"
#include "platform/trust_anchors.h"

namespace NetEx {

class CNetLogWriter;

// Owns the HTTP part of the transport: the opened flag, the open settings, the log settings, the
// accepted contexts (with their requests in flight) and the traffic totals, plus the waiter
// that holds the libcurl multi handle. The posting calls run on the owner's thread and touch
// only the opened flag and the window; everything else, libcurl included, belongs to the
// transport thread. Transfers run in the multi handle; their sockets are watched by the
// waiter, which posts eNetMessage_HttxStatus when there is work, and that handler drives the
// transfers, reports rounds and completes requests.
class CHttxTransport : public virtual CNetTransportBase {
public:
    // Bytes libcurl reads per socket read.
    static constexpr long kReceiveBufferSize = 512 * 1024;
    // The most room made up front for a body from its announced Content-Length (or the
    // request's own cap when smaller); past it the buffer grows with the bytes that arrive.
    static constexpr std::uint32_t kAnnouncedReserveMax = 1u << 20;

    CHttxTransport();
    ~CHttxTransport() override;

    // Synchronous open of the HTTP transport; false when already open, without a running thread
    // or when the open failed.
    bool OpenHttx(const CHttxOpenParams& params);
    // Synchronous close: every context is dropped without notification.
    bool CloseHttx();
    bool IsHttxOpen() const { return opened_; }
    // Replaces the log settings of contexts created from now on; false (and the settings let
    // go) when the HTTP transport is not open.
    bool SetHttxLogParams(std::unique_ptr<CNetLogParams> params);
    // Posts the context for creation when the transport is open and the context's URL is HTTP
    // or HTTPS with a non-zero maximum chunk; otherwise lets it go and returns false.
    bool PostCreateContext(CNetClient* client, std::unique_ptr<CContextHttx> context);
    // Posts new arguments, time-out and maximum chunk (non-zero ones) for the context with the
    // carried context's id.
    bool PostModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> context);
    bool PostDestroyContext(CNetClient* client, std::int32_t contextId);
    bool PostSendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request);
    bool PostCancelRequest(CNetClient* client, std::int32_t contextId, std::int32_t requestId);
    // Caps the body bytes the client's transfers receive, together, at bytesPerSecond (0 or
    // less: no cap): the transfers running now as well as those started afterwards. A transfer
    // that got ahead of the cap is paused in libcurl (which then reads no more from its socket,
    // so nothing piles up) until the cap allows more; the wait does not count as a stall.
    bool PostReceiveLimit(CNetClient* client, std::int64_t bytesPerSecond);

protected:
    // On the transport thread: sets up the waiter and registers the status handler.
    void InitHttx();
    // On the transport thread at its end: closes the HTTP transport.
    void ExitHttx();
    // The waiter the transport thread sleeps in (set up by InitHttx).
    CCurlWaiter& Waiter() const { return *waiter_; }
    void DetachContextsOf(CNetClient* client) override;
    void FillStatistics(CNetStatistics& statistics) const override;

private:
    using ContextList = std::list<std::unique_ptr<CContextHttx>>;

    // The work of the posting calls, on the transport thread.
    bool Open(const CHttxOpenParams& params);
    bool Close();
    void SetLogParams(std::unique_ptr<CNetLogParams> params);
    void CreateContext(CNetClient* client, std::unique_ptr<CContextHttx> context);
    void ModifyContext(CNetClient* client, std::unique_ptr<CContextHttx> carried);
    void RemoveContext(CNetClient* client, std::int32_t contextId);
    void SendRequest(CNetClient* client, std::unique_ptr<CRequestHttx> request);
    void CancelRequest(CNetClient* client, std::int32_t contextId, std::int32_t requestId);
    void SetReceiveLimit(CNetClient* client, std::int64_t bytesPerSecond);
    // eNetMessage_HttxStatus: the waiter saw work for libcurl.
    platform::LRESULT OnStatus(platform::WPARAM w, platform::LPARAM l);

    ContextList::iterator FindContext(CNetClient* client, std::int32_t id);
    void CloseAllContexts();
    // Drops the context's requests, writes its last entries and closes it.
    void DestroyContext(CContextHttx& context);
    static void SendHttpError(CNetClient* client, std::int32_t kind, std::int32_t code,
                              std::int32_t id);

    // Transfers (httx_transfer.cpp).
    // Creates and configures the transfer of a request (state 1); the error number or 0.
    std::int32_t OpenTransfer(CRequestHttx& request);
    // Starts the transfer (state 2); the error number or 0.
    std::int32_t StartTransfer(CRequestHttx& request);
    // Detaches and frees the transfer of a request, if any.
    void CloseTransfer(CRequestHttx& request);
    // Runs libcurl, completes finished transfers, reports ended rounds, applies time-outs.
    void Service();
    void FinishTransfer(CRequestHttx& request, std::int32_t error);
    void CompleteRequest(CRequestHttx& request);
    void ReportRound(CRequestHttx& request);
    std::unique_ptr<CRequestHttx> Unlink(CRequestHttx& request);
    // Milliseconds until the earliest stall time-out of a running request; -1 when none.
    long NextDueMs() const;
    // After a poll: asks for a service run while transfers are running.
    void RequestService();
    static std::int32_t EffectiveTimeout(const CRequestHttx& request);
    // The cap on the bytes of the request's client; nullptr when it has none.
    CReceiveLimiter* LimiterOf(const CRequestHttx& request);
    const CReceiveLimiter* LimiterOf(const CRequestHttx& request) const;
    // The index of the client's entry in limiters_; limiters_.size() when it has none.
    std::size_t LimiterIndex(const CNetClient* client) const;

    static std::size_t OnHeaderData(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t OnBodyData(char* data, std::size_t size, std::size_t count, void* user);
    static int OnTransferInfo(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow);
    static int OnDebugData(CURL* handle, curl_infotype type, char* data, std::size_t size,
                           void* user);
    void OnHeadersComplete(CRequestHttx& request);
    // The log entry of a request that went out, and its bytes counted as sent.
    void LogRequestSent(CRequestHttx& request, CNetLogWriter& log);

    std::atomic<bool> opened_{false};
    std::atomic<bool> servicePosted_{false};
    // Transport thread only from here on.
    CHttxOpenParams openParams_;
    // Extra trust anchors the operator named (SSL_CERT_FILE, SSL_CERT_DIR), taken at open.
    platform::TrustAnchors anchors_;
    std::unique_ptr<CNetLogParams> logParams_;
    ContextList contexts_;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::shared_ptr<CCurlWaiter> waiter_;
    std::size_t running_ = 0;  // transfers in the multi handle
    // The receive caps of the clients that have one.
    struct ClientLimiter {
        CNetClient* client;
        CReceiveLimiter limiter;
    };
    std::vector<ClientLimiter> limiters_;
};

}  // namespace NetEx
