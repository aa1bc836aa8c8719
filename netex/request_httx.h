// CRequestHttx: one HTTP request on a context, from its setup by the client to the response
// body, status and error handed back at completion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/buffer.h"
#include "netex/url_components.h"

namespace NetEx {

class CContextHttx;

// Request flags (the `request flags` of a request).
constexpr std::uint32_t kHttxFlagPragmaNoCache = 0x00000100;
constexpr std::uint32_t kHttxFlagNoCookies = 0x00080000;
constexpr std::uint32_t kHttxFlagNoAutoRedirect = 0x00200000;
constexpr std::uint32_t kHttxFlagKeepConnection = 0x00400000;
constexpr std::uint32_t kHttxFlagSecure = 0x00800000;
constexpr std::uint32_t kHttxFlagNoCacheWrite = 0x04000000;
constexpr std::uint32_t kHttxFlagReload = 0x80000000;

// Request states.
enum ERequestState : std::int32_t {
    eRequestState_New = 0,
    eRequestState_Opened = 1,
    eRequestState_Sent = 2,
    eRequestState_Reading = 3,
    eRequestState_Finished = 4,
};

// The failed value of a request that failed locally.
constexpr std::int32_t kRequestFailed = 4;
// First chunk of an adaptive request, and the smallest adaptive chunk.
constexpr std::uint32_t kAdaptiveFirstChunk = 8192;

class IRequestHttx {
public:
    virtual ~IRequestHttx() = default;
    virtual std::int32_t GetContextId() const = 0;
    virtual std::int32_t GetRequestId() const = 0;
    virtual const CUrlComponents& GetUrl() const = 0;
    virtual bool GetPost() const = 0;
    virtual std::int32_t GetBodyForm() const = 0;
    virtual std::int32_t GetTimeout() const = 0;
    virtual std::uint32_t GetRequestFlags() const = 0;
    virtual std::uint32_t GetSecurityFlags() const = 0;
    virtual std::uint32_t GetBytesThisRound() const = 0;
    virtual std::uint64_t GetTotalBytesRead() const = 0;
    virtual CBuffer& Headers() = 0;
    virtual CBuffer& Body() = 0;
    virtual CBuffer& Info() = 0;
    virtual CBuffer& Data() = 0;
    virtual std::int32_t GetFailed() const = 0;
    virtual std::int32_t GetStatusCode() const = 0;
    virtual std::int32_t GetError() const = 0;
    virtual bool IsRedirect() const = 0;
    virtual std::int32_t GetRedirectCount() const = 0;
    virtual std::uint32_t GetChunk() const = 0;
    virtual bool GetAdaptive() const = 0;
    virtual void SetIds(std::int32_t contextId, std::int32_t requestId) = 0;
    virtual void SetPath(std::string_view path) = 0;
    // chunk: -1 = adaptive starting at 8192 bytes, otherwise the fixed bytes per round (0 =
    // no rounds). False when the url does not parse.
    virtual bool Setup(std::int32_t contextId, std::int32_t requestId, std::string_view url,
                       bool mergeArguments, bool post, std::int32_t bodyForm, std::int32_t timeout,
                       std::uint32_t requestFlags, std::uint32_t securityFlags, std::int32_t chunk,
                       bool rawRequestHeaders) = 0;
    virtual void SetArguments(std::string_view text) = 0;
    virtual void AddHeader(std::string_view text) = 0;
    // "Range: bytes=start-(start+length)" or, for length 0, "Range: bytes=start-".
    virtual void AddRange(std::int64_t start, std::int64_t length) = 0;
    virtual void AddBody(std::string_view text) = 0;
};

// Owns everything of one request: its setup, the extra headers, the body, and what the response
// brings (data, info, status, error), plus the transfer handle while it runs. The client sets
// it up on its own thread and posts it; from then on only the transport thread touches it until
// OnRequestCompleted hands it back (or it is deleted by cancel, by its context's end or by a
// silent cancellation).
class CRequestHttx : public IRequestHttx {
public:
    CRequestHttx();
    // A copy of the other request's setup (ids, URL, flags, timeout, chunk, headers, body,
    // redirect count); no transfer state, data, info, status or error.
    explicit CRequestHttx(const CRequestHttx& other);
    CRequestHttx& operator=(const CRequestHttx&) = delete;
    ~CRequestHttx() override;

    std::int32_t GetContextId() const override { return contextId_; }
    std::int32_t GetRequestId() const override { return requestId_; }
    const CUrlComponents& GetUrl() const override { return url_; }
    bool GetPost() const override { return post_; }
    std::int32_t GetBodyForm() const override { return bodyForm_; }
    std::int32_t GetTimeout() const override { return timeout_; }
    std::uint32_t GetRequestFlags() const override { return requestFlags_; }
    std::uint32_t GetSecurityFlags() const override { return securityFlags_; }
    std::uint32_t GetBytesThisRound() const override { return bytesThisRound_; }
    std::uint64_t GetTotalBytesRead() const override { return totalRead_; }
    CBuffer& Headers() override { return headers_; }
    CBuffer& Body() override { return body_; }
    CBuffer& Info() override { return info_; }
    CBuffer& Data() override { return data_; }
    std::int32_t GetFailed() const override { return failed_; }
    std::int32_t GetStatusCode() const override { return statusCode_; }
    std::int32_t GetError() const override { return error_; }
    bool IsRedirect() const override { return statusCode_ / 100 == 3; }
    std::int32_t GetRedirectCount() const override { return redirectCount_; }
    std::uint32_t GetChunk() const override { return chunk_; }
    bool GetAdaptive() const override { return adaptive_; }
    void SetIds(std::int32_t contextId, std::int32_t requestId) override;
    void SetPath(std::string_view path) override;
    bool Setup(std::int32_t contextId, std::int32_t requestId, std::string_view url,
               bool mergeArguments, bool post, std::int32_t bodyForm, std::int32_t timeout,
               std::uint32_t requestFlags, std::uint32_t securityFlags, std::int32_t chunk,
               bool rawRequestHeaders) override;
    void SetArguments(std::string_view text) override;
    void AddHeader(std::string_view text) override;
    void AddRange(std::int64_t start, std::int64_t length) override;
    void AddBody(std::string_view text) override;

    // Bounds of what the request may take, for documents of a known small size: at most maxBytes
    // of response body (0: only the buffer's own limit) and at most totalTimeoutMs for the whole
    // transfer, however steadily bytes arrive (0: only the stall time-out). A request past
    // either fails (kErrorInsufficientBuffer, kErrorInternetTimeout). Kept by copies.
    void SetLimits(std::uint32_t maxBytes, std::int32_t totalTimeoutMs) {
        maxBytes_ = maxBytes;
        totalTimeout_ = totalTimeoutMs;
    }
    std::uint32_t GetMaxBytes() const { return maxBytes_; }
    std::int32_t GetTotalTimeout() const { return totalTimeout_; }

    bool GetMergeArguments() const { return mergeArguments_; }
    bool GetRawRequestHeaders() const { return rawRequestHeaders_; }
    CUrlComponents& Url() { return url_; }

    // The next adaptive chunk after a round of bytes read in elapsedMs: twice the bytes at most,
    // about one second's worth, capped at maxChunk, never below 8192.
    static std::uint32_t NextAdaptiveChunk(std::uint64_t bytes, std::uint64_t elapsedMs,
                                           std::uint32_t maxChunk);

private:
    friend class CHttxTransport;

    // Transfer state, transport thread only.
    CContextHttx* context_ = nullptr;
    void* handle_ = nullptr;      // the transfer (a libcurl easy handle) while it runs
    void* headerList_ = nullptr;  // the request header lines given to the transfer
    std::int32_t state_ = eRequestState_New;
    std::uint64_t readStart_ = 0;     // ms; start of the current round (adaptive only)
    std::uint64_t lastActivity_ = 0;  // ms; last time bytes moved, for the stall time-out
    bool roundDone_ = false;          // the round was reported; the next byte starts a new one
    bool pausedForRound_ = false;     // the transfer waits until its full round was reported
    bool pausedForRate_ = false;      // the transfer waits for its client's receive cap
    bool connectionClosed_ = false;
    bool inMulti_ = false;              // the transfer was added to the multi handle
    std::int64_t uploaded_ = 0;         // body bytes sent so far
    std::int64_t expectedLength_ = -1;  // Content-Length of the response, -1 when unknown
    std::string location_;              // the Location header of the response
    std::string sentHeaders_;           // the request headers as sent (raw request headers only)

    std::int32_t contextId_ = 0;
    std::int32_t requestId_ = 0;
    CUrlComponents url_;
    bool mergeArguments_ = true;
    bool post_ = false;
    std::int32_t bodyForm_ = 0;
    std::int32_t timeout_ = 0;
    std::uint32_t requestFlags_ = 0;
    std::uint32_t securityFlags_ = 0;
    std::uint32_t bytesThisRound_ = 0;
    std::uint64_t totalRead_ = 0;
    CBuffer headers_;
    CBuffer body_;
    bool rawRequestHeaders_ = false;
    CBuffer info_;
    CBuffer data_;
    std::int32_t redirectCount_ = 0;
    std::uint32_t chunk_ = 0;
    bool adaptive_ = false;
    std::uint32_t maxBytes_ = 0;
    std::int32_t totalTimeout_ = 0;
    std::int32_t failed_ = 0;
    std::int32_t statusCode_ = 0;
    std::int32_t error_ = 0;
};

}  // namespace NetEx
