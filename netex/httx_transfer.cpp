// The transfers of CHttxTransport: libcurl set-up of a request, the data and header callbacks,
// read rounds, time-outs and completion.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "netex/httx_transport.h"
#include "netex/net_errors.h"
#include "netex/net_log.h"

namespace NetEx {

namespace {

// Bytes per second below which a transfer counts as stalled (see StartTransfer).
constexpr long kMinimumRate = 256;

// Milliseconds of the steady clock, which never goes back, so time-outs, rounds and rate caps
// measured with it are not moved by changes to the wall clock.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Compares case-insensitively over the prefix only, and the size check comes first so std::equal
// never reads past the end of text. For example, "location: /x" matches "Location:", while "Loc"
// does not.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Strips spaces and tabs in front and spaces, tabs, CR and LF behind. A header line from libcurl
// ends in "\r\n", so the blank line that ends a header block trims to empty, which OnHeaderData
// relies on.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The URL libcurl fetches: scheme, host and port of the request, then its object name with
// the bytes a request line cannot carry as they are percent-encoded (spaces, non-ASCII).
std::string TransferUrl(const CUrlComponents& url) {
    // An empty scheme name falls back to "http", and a port of 0 is left out of the URL, so
    // libcurl uses the scheme's default port.
    std::string result = url.SchemeName().empty() ? std::string("http") : url.SchemeName();
    result.append("://").append(url.Host());
    if (url.Port() != 0) result.append(":").append(std::to_string(url.Port()));
    const std::string object = url.ObjectName();
    // An object name that is empty or lacks a leading slash gets one, so "a b" becomes "/a%20b".
    if (object.empty() || (object.front() != '/')) result += '/';
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : object) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes, the space, DEL, every byte from 0x80 up and the listed characters become
        // %XX in upper-case hex: the space 0x20 gives "%20" and byte 0xC3 gives "%C3". '%', '?'
        // and '#' pass as they are, so escapes and a query already in the object name reach
        // libcurl unchanged.
        if (u <= 0x20 || u >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            result += '%';
            result += kHex[u >> 4];
            result += kHex[u & 0x0f];
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

// The request's own time-out wins when it is non-zero; otherwise the context's applies. A request
// without a context gets 0, which every caller treats as no time-out because they only act on
// values above 0.
std::int32_t CHttxTransport::EffectiveTimeout(const CRequestHttx& request) {
    if (request.timeout_ != 0) return request.timeout_;
    return request.context_ != nullptr ? request.context_->GetTimeout() : 0;
}

// Sets up a libcurl easy handle for a request still in the New state and moves it to Opened;
// StartTransfer must follow before anything is sent. The handle and the header list are stored in
// the request as soon as they exist, so on an early error return the caller's CloseTransfer frees
// both. request.context_ must already be set, as SendRequest does.
std::int32_t CHttxTransport::OpenTransfer(CRequestHttx& request) {
    if (request.state_ != eRequestState_New) return kErrorInvalidHandle;
    // The secure flag is taken again from the context's URL scheme each time: it is set for https
    // and cleared otherwise.
    if (request.context_->GetUrl().Scheme() == CUrlComponents::kSchemeHttps) {
        request.requestFlags_ |= kHttxFlagSecure;
    } else {
        request.requestFlags_ &= ~kHttxFlagSecure;
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return kErrorNotEnoughMemory;
    request.handle_ = easy;

    // Extra header lines as the client wrote them; no "Expect: 100-continue" round trip and
    // no form content type the client did not ask for.
    curl_slist* headers = nullptr;
    // The client's header block is split on '\n' and each line is trimmed, so both "\r\n" and "\n"
    // endings work; blank lines are dropped.
    const std::string text = request.headers_.ToString();
    bool contentType = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line(Trim(std::string_view(text).substr(start, end - start)));
        start = end + 1;
        if (line.empty()) continue;
        if (StartsWithNoCase(line, "Content-Type:")) contentType = true;
        headers = curl_slist_append(headers, line.c_str());
    }
    // A header given with nothing after the colon makes libcurl leave that header out, so libcurl
    // neither adds "Expect: 100-continue" nor waits for its answer.
    headers = curl_slist_append(headers, "Expect:");
    // Applies only to a POST without a client Content-Type: the empty "Content-Type:" removes the
    // form type libcurl adds to POST bodies.
    if (request.post_ && !contentType) headers = curl_slist_append(headers, "Content-Type:");
    request.headerList_ = headers;

    const CUrlComponents& url = request.GetUrl();
    const std::string transferUrl = TransferUrl(url);
    // Only http and https are allowed as protocols. A failure of either option returns
    // kErrorInternetInvalidUrl.
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, transferUrl.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (!ok) return kErrorInternetInvalidUrl;
    if (!url.UserName().empty()) curl_easy_setopt(easy, CURLOPT_USERNAME, url.UserName().c_str());
    if (!url.Password().empty()) curl_easy_setopt(easy, CURLOPT_PASSWORD, url.Password().c_str());
    // The request pointer rides with the handle so Service can find the request of a finished
    // handle. The request must outlive the handle, which CloseTransfer ends.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &request);
    // Keeps libcurl from using signals for its own time-outs, which would interfere in a program
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are reported to the client, never followed; no cookie engine is switched on.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl names the system's bundle and folder itself, so OpenSSL never looks at the
    // operator's SSL_CERT_FILE / SSL_CERT_DIR: hand them over, each in place of its default.
    if (!anchors_.file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, anchors_.file.c_str());
    if (!anchors_.directory.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, anchors_.directory.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!openParams_.agent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, openParams_.agent.c_str());
    }
    switch (openParams_.accessType) {
        case eHttxAccess_Direct:
            // An empty proxy string turns proxies off, including those named in the environment.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            break;
        case eHttxAccess_Proxy:
            curl_easy_setopt(easy, CURLOPT_PROXY, openParams_.proxy.c_str());
            if (!openParams_.proxyBypass.empty()) {
                curl_easy_setopt(easy, CURLOPT_NOPROXY, openParams_.proxyBypass.c_str());
            }
            break;
        default:
            break;  // the environment's proxy settings
    }
    // The size is given explicitly so a binary body containing zero bytes goes out whole. libcurl
    // does not copy POSTFIELDS, so body_ must stay unchanged until the transfer closes. A
    // zero-size body still gets a non-null pointer, the static empty string.
    if (request.post_) {
        static const char kEmpty[] = "";
        const void* body = request.body_.Size() != 0 ? request.body_.Data() : nullptr;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body_.Size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body != nullptr ? body : kEmpty);
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    // Both callbacks receive the request itself as their user pointer, as do the progress and
    // debug callbacks below.
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CHttxTransport::OnHeaderData);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CHttxTransport::OnBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    if (request.post_) {
        // Upload progress counts as activity for the stall time-out.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CHttxTransport::OnTransferInfo);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &request);
    }
    // When raw request headers are asked for, the verbose stream goes to OnDebugData, which keeps
    // only the outgoing header text in sentHeaders_ for FinishTransfer.
    if (request.rawRequestHeaders_) {
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CHttxTransport::OnDebugData);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &request);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }
    request.state_ = eRequestState_Opened;
    return 0;
}

// Adds an Opened (or already Sent) request's handle to the shared multi handle, applying its
// time-outs first. On success the request is Sent, is counted in running_, and its stall clock
// starts now. running_ only changes together with inMulti_, here and in CloseTransfer, so the
// count matches the handles in the multi.
std::int32_t CHttxTransport::StartTransfer(CRequestHttx& request) {
    if (request.state_ != eRequestState_Opened && request.state_ != eRequestState_Sent) {
        return kErrorInvalidHandle;
    }
    auto* easy = static_cast<CURL*>(request.handle_);
    // The time-out limits the connect and every pause of the transfer (see Service); the
    // security flags never relax certificate checks.
    const std::int32_t timeout = EffectiveTimeout(request);
    if (timeout > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout));
        // A peer that keeps a transfer alive with a drip of bytes never pauses long enough for
        // the time-out: slower than kMinimumRate on average over a whole time-out also ends it.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kMinimumRate);
        // Example: a time-out of 30000 ms gives 30 s, so averaging below 256 bytes per second over
        // 30 s aborts the transfer. A time-out of 500 ms would give 0 s, which max raises to 1 s.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>(timeout / 1000)));
    }
    // The total time-out, when above 0, caps the whole transfer however active it is.
    if (request.totalTimeout_ > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout_));
    }
    // An out-of-memory failure keeps its own code, and every other multi failure becomes an
    // internal error; in both cases the request stays Opened.
    const CURLMcode added = curl_multi_add_handle(waiter_->Multi(), easy);
    if (added != CURLM_OK) {
        return added == CURLM_OUT_OF_MEMORY ? kErrorNotEnoughMemory : kErrorInternetInternalError;
    }
    request.inMulti_ = true;
    ++running_;
    request.state_ = eRequestState_Sent;
    request.lastActivity_ = NowMs();
    return 0;
}

// Ends a transfer in the order libcurl needs: out of the multi handle first, then cleanup of the
// easy handle, then the header list the handle pointed at. Fields are reset to null and inMulti_
// to false, so a second call does nothing.
void CHttxTransport::CloseTransfer(CRequestHttx& request) {
    auto* easy = static_cast<CURL*>(request.handle_);
    if (easy != nullptr) {
        if (request.inMulti_) {
            curl_multi_remove_handle(waiter_->Multi(), easy);
            request.inMulti_ = false;
            --running_;
        }
        curl_easy_cleanup(easy);
        request.handle_ = nullptr;
    }
    if (request.headerList_ != nullptr) {
        curl_slist_free_all(static_cast<curl_slist*>(request.headerList_));
        request.headerList_ = nullptr;
    }
}

// Takes ownership of the request out of its context's list and returns it. If the request is no
// longer in the list it returns nullptr, and the caller does not deliver it.
std::unique_ptr<CRequestHttx> CHttxTransport::Unlink(CRequestHttx& request) {
    auto& list = request.context_->requests_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != &request) continue;
        std::unique_ptr<CRequestHttx> owned = std::move(*it);
        list.erase(it);
        return owned;
    }
    return nullptr;
}

// The atomic exchange lets only the first caller post the status message while one is pending. If
// posting fails, the flag is cleared so a later call can try again. Nothing is posted while no
// transfer runs.
void CHttxTransport::RequestService() {
    if (running_ == 0 || servicePosted_.exchange(true)) return;
    if (!PostToWindow(eNetMessage_HttxStatus, 0, 0)) servicePosted_ = false;
}

// Searches linearly for the client's cap and returns limiters_.size() when there is none, which
// callers test with index < size.
std::size_t CHttxTransport::LimiterIndex(const CNetClient* client) const {
    std::size_t index = 0;
    while (index < limiters_.size() && limiters_[index].client != client) ++index;
    return index;
}

// Returns the cap of the request's client, or nullptr when that client has no cap or the request
// has no context.
CReceiveLimiter* CHttxTransport::LimiterOf(const CRequestHttx& request) {
    if (limiters_.empty() || request.context_ == nullptr) return nullptr;
    const std::size_t index = LimiterIndex(request.context_->Client());
    return index < limiters_.size() ? &limiters_[index].limiter : nullptr;
}

const CReceiveLimiter* CHttxTransport::LimiterOf(const CRequestHttx& request) const {
    if (limiters_.empty() || request.context_ == nullptr) return nullptr;
    const std::size_t index = LimiterIndex(request.context_->Client());
    return index < limiters_.size() ? &limiters_[index].limiter : nullptr;
}

// A rate of 0 or below removes the client's cap, an existing cap gets the new rate, and otherwise
// a cap is added. Looking up first keeps at most one cap per client.
void CHttxTransport::SetReceiveLimit(CNetClient* client, std::int64_t bytesPerSecond) {
    const std::size_t index = LimiterIndex(client);
    if (bytesPerSecond <= 0) {
        if (index < limiters_.size()) {
            limiters_.erase(limiters_.begin() + static_cast<std::ptrdiff_t>(index));
        }
    } else if (index < limiters_.size()) {
        limiters_[index].limiter.SetRate(bytesPerSecond, NowMs());
    } else {
        limiters_.push_back({client, CReceiveLimiter(bytesPerSecond, NowMs())});
    }
    // Transfers held for the old cap go on now when the new one allows it (Service resumes
    // them); the others take the new cap with their next bytes.
    RequestService();
}

// Returns the milliseconds until the earliest moment Service must run: 0 when one is already due,
// -1 when nothing is due. Example: last activity at 1000, a time-out of 5000 and now at 4000 leave
// 2000. Requests without a time-out that are not held for a cap add nothing.
long CHttxTransport::NextDueMs() const {
    if (running_ == 0) return -1;
    const std::uint64_t now = NowMs();
    long next = -1;
    for (const auto& context : contexts_) {
        for (const auto& request : context->requests_) {
            std::uint64_t due = 0;
            if (request->pausedForRate_) {
                // Held for the cap: due when the cap allows more (or at once without a cap).
                const CReceiveLimiter* limiter = LimiterOf(*request);
                due = now + (limiter != nullptr ? limiter->WaitMs(now) : 0);
            } else {
                const std::int32_t timeout = EffectiveTimeout(*request);
                if (timeout <= 0) continue;
                due = request->lastActivity_ + static_cast<std::uint64_t>(timeout);
            }
            const long left = due > now ? static_cast<long>(due - now) : 0;
            if (next < 0 || left < next) next = left;
        }
    }
    return next;
}

// Drives libcurl, then handles finished transfers before sweeping all requests. A transfer that
// ended is therefore already out of its list when rounds, resumes and time-outs are checked. It
// runs through OnStatus after RequestService posts.
void CHttxTransport::Service() {
    if (!waiter_ || running_ == 0) return;
    CURLM* multi = waiter_->Multi();
    int stillRunning = 0;
    curl_multi_perform(multi, &stillRunning);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CRequestHttx* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        if (request == nullptr) continue;
        const CURLcode result = message->data.result;
        long verifyResult = 0;
        // The certificate check result is only fetched for a failed peer verification, where
        // MapCurlResult can use it for a closer error.
        if (result == CURLE_PEER_FAILED_VERIFICATION) {
            curl_easy_getinfo(message->easy_handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        }
        std::int32_t error = 0;
        if (result != CURLE_OK) {
            // A buffer that could not grow has left its own number.
            error = request->error_ != 0 ? request->error_ : MapCurlResult(result, verifyResult);
        }
        // FinishTransfer unlinks the request and may free it or hand it to the client, so the loop
        // does not touch it again.
        FinishTransfer(*request, error);
    }
    // Rounds that ended, transfers held for their client's cap that may go on, and transfers
    // that stalled past their time-out.
    const std::uint64_t now = NowMs();
    for (auto& context : contexts_) {
        for (auto it = context->requests_.begin(); it != context->requests_.end();) {
            CRequestHttx& request = **it;
            ++it;  // the request may leave the list below
            // A round is reported once its byte count reaches chunk_. ReportRound sets roundDone_,
            // so the same round is not reported twice.
            if (request.state_ == eRequestState_Reading && request.chunk_ != 0 &&
                !request.roundDone_ && request.bytesThisRound_ >= request.chunk_) {
                ReportRound(request);
            }
            // A request held for both reasons resumes only when the other hold is lifted too; both
            // flags must be clear before CURLPAUSE_CONT.
            if (request.pausedForRound_ && request.roundDone_ && request.handle_ != nullptr) {
                request.pausedForRound_ = false;
                if (!request.pausedForRate_) {
                    curl_easy_pause(static_cast<CURL*>(request.handle_), CURLPAUSE_CONT);
                }
            }
            if (request.pausedForRate_ && request.handle_ != nullptr) {
                const CReceiveLimiter* limiter = LimiterOf(request);
                // No limiter means the cap was removed, so the held transfer goes on at once.
                if (limiter == nullptr || limiter->MayReceive(now)) {
                    // The wait for the cap was no stall: the stall time-out starts again here.
                    request.pausedForRate_ = false;
                    request.lastActivity_ = now;
                    if (!request.pausedForRound_) {
                        curl_easy_pause(static_cast<CURL*>(request.handle_), CURLPAUSE_CONT);
                    }
                }
            }
            // Example: last activity at 10000 and a time-out of 30000 end the transfer with
            // kErrorInternetTimeout once now reaches 40000. Transfers held for the cap are spared,
            // since that wait is not a stall.
            const std::int32_t timeout = EffectiveTimeout(request);
            if (timeout > 0 && request.inMulti_ && !request.pausedForRate_ &&
                now >= request.lastActivity_ + static_cast<std::uint64_t>(timeout)) {
                FinishTransfer(request, kErrorInternetTimeout);
            }
        }
    }
}

// Logs the finished round. For adaptive requests it sets the next round size from this round's
// bytes and time, bounded by the context's maximum chunk. Elapsed time is an absolute difference,
// so it cannot wrap. roundDone_ stays true until OnBodyData accepts the next bytes, and the client
// is told last, with the new chunk size in place.
void CHttxTransport::ReportRound(CRequestHttx& request) {
    CContextHttx& context = *request.context_;
    CNetLogWriter log(context.Log());
    log.Header("Request progress");
    log.Field(kLabelPath, request.GetUrl().ObjectName());
    log.Field(kLabelId, request.GetRequestId());
    log.Field(kLabelSize, static_cast<std::int64_t>(request.bytesThisRound_));
    log.End();
    if (request.adaptive_) {
        const std::uint64_t now = NowMs();
        const std::uint64_t elapsed =
            now > request.readStart_ ? now - request.readStart_ : request.readStart_ - now;
        request.chunk_ = CRequestHttx::NextAdaptiveChunk(
            request.bytesThisRound_, elapsed, static_cast<std::uint32_t>(context.GetMaxChunk()));
    }
    request.roundDone_ = true;
    if (CNetClient* client = context.Client()) client->OnRequestProgress(&request);
}

// The sent count is the header block plus the body as the client gave them, not the bytes libcurl
// put on the wire.
void CHttxTransport::LogRequestSent(CRequestHttx& request, CNetLogWriter& log) {
    log.Header("Request completed");
    log.Field(kLabelPath, request.GetUrl().ObjectName());
    log.Field(kLabelId, request.GetRequestId());
    log.End();
    request.context_->AddBytesSent(static_cast<std::uint64_t>(request.headers_.Size()) +
                                   request.body_.Size());
}

// Moves a Sent request to Reading once, whichever of the header callback, the body callback or
// FinishTransfer comes first; later calls return at the check. It also starts the first round's
// clock and count.
void CHttxTransport::OnHeadersComplete(CRequestHttx& request) {
    if (request.state_ != eRequestState_Sent) return;
    request.state_ = eRequestState_Reading;
    CNetLogWriter log(request.context_->Log());
    LogRequestSent(request, log);
    // The announced length is the peer's word, not a promise: it sizes the first block only up
    // to a small bound and the request's own cap; the rest grows with the bytes that arrive.
    curl_off_t length = -1;
    if (request.handle_ != nullptr &&
        curl_easy_getinfo(static_cast<CURL*>(request.handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) == CURLE_OK &&
        length > 0) {
        request.expectedLength_ = length;
        // The reservation is the least of the announced length, kAnnouncedReserveMax and the room
        // left under maxBytes_. For example, maxBytes_ 4096 with an empty buffer and an announced
        // 100000 reserves at most 4096.
        std::uint64_t room = kAnnouncedReserveMax;
        if (request.maxBytes_ != 0) {
            const std::uint64_t left = request.maxBytes_ > request.data_.Size()
                                           ? request.maxBytes_ - request.data_.Size()
                                           : 0;
            room = std::min(room, left);
        }
        request.data_.EnsureFree(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(length), room)));
    }
    request.readStart_ = NowMs();
    request.bytesThisRound_ = 0;
    request.roundDone_ = false;
}

// Ends a transfer with an error code (0 for success) and hands the request to its client. The
// status is read before CloseTransfer destroys the handle. An error while still Sent means no
// response arrived, so the request is delivered at once with only the error, or dropped silently
// on cancellation. Otherwise the response path ends in CompleteRequest.
void CHttxTransport::FinishTransfer(CRequestHttx& request, std::int32_t error) {
    CContextHttx& context = *request.context_;
    CNetLogWriter log(context.Log());
    long status = 0;
    if (request.handle_ != nullptr) {
        curl_easy_getinfo(static_cast<CURL*>(request.handle_), CURLINFO_RESPONSE_CODE, &status);
    }
    CloseTransfer(request);
    if (request.state_ == eRequestState_Sent && error != 0) {
        // The request never got a response.
        LogRequestSent(request, log);
        log.ErrorLine(error);
        std::unique_ptr<CRequestHttx> owned = Unlink(request);
        if (!owned || error == kErrorInternetOperationCancelled) return;
        owned->error_ = error;
        owned->state_ = eRequestState_Finished;
        if (CNetClient* client = context.Client()) client->OnRequestCompleted(std::move(owned));
        return;
    }
    // A transfer that ends while still Sent without error is logged as sent and moved to Reading
    // here.
    if (request.state_ == eRequestState_Sent) OnHeadersComplete(request);
    request.statusCode_ = static_cast<std::int32_t>(status);
    if (error != 0) {
        request.error_ = error;
        request.failed_ = kRequestFailed;
        // A reset connection is also marked on the request.
        if (error == kErrorInternetConnectionReset) request.connectionClosed_ = true;
    }
    // The response information: the raw request headers when asked for, else the Location of
    // a redirect.
    request.info_.Clear();
    if (request.rawRequestHeaders_) {
        request.info_.Append(request.sentHeaders_.data(),
                             static_cast<std::uint32_t>(request.sentHeaders_.size()));
    } else if (request.IsRedirect()) {
        request.info_.Append(request.location_.data(),
                             static_cast<std::uint32_t>(request.location_.size()));
    }
    request.state_ = eRequestState_Finished;
    // Only a redirect that finished without error counts towards redirectCount_.
    if (error == 0 && request.IsRedirect()) ++request.redirectCount_;
    CompleteRequest(request);
}

// Logs the response and hands the request to its client. The received bytes are added to the
// context even when the request is no longer in the list; in that case it is not delivered.
void CHttxTransport::CompleteRequest(CRequestHttx& request) {
    CContextHttx& context = *request.context_;
    CNetLogWriter log(context.Log());
    if (request.IsRedirect()) {
        log.Header("Request redirected");
        log.Field(kLabelUrl, request.info_.ToString());
        log.Field(kLabelId, request.GetRequestId());
        log.End();
    }
    log.Header("Request data received");
    log.Field(kLabelPath, request.GetUrl().ObjectName());
    log.Field(kLabelId, request.GetRequestId());
    log.Field(kLabelHttx, request.GetStatusCode());
    if (request.data_.Size() != 0) {
        log.Field(kLabelSize, static_cast<std::int64_t>(request.data_.Size()));
        log.Block("Data:", request.data_.Data(), request.data_.Size());
    }
    log.End();
    log.ErrorLine(request.error_);
    context.AddBytesReceived(request.data_.Size());
    std::unique_ptr<CRequestHttx> owned = Unlink(request);
    if (!owned) return;
    if (CNetClient* client = context.Client()) client->OnRequestCompleted(std::move(owned));
}

// libcurl calls this for each header line, including the status line and the blank line that ends
// each block. Returning the full length keeps the transfer going, and each line counts as activity
// for the stall time-out.
std::size_t CHttxTransport::OnHeaderData(char* data, std::size_t size, std::size_t count,
                                         void* user) {
    auto& request = *static_cast<CRequestHttx*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    request.lastActivity_ = NowMs();
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new response (an interim 1xx one may come first): its own headers follow.
        const std::size_t space = line.find(' ');
        request.statusCode_ = 0;
        if (space != std::string_view::npos) {
            // The three characters after the first space are the status: "HTTP/1.1 404 Not Found"
            // gives 404 and "HTTP/2 200" gives 200. Without a space the status stays 0.
            request.statusCode_ = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        }
        // Location is cleared for each response, so a value from an earlier response does not
        // carry into a later one.
        request.location_.clear();
    } else if (StartsWithNoCase(line, "Location:")) {
        // substr(9) skips the nine characters of "Location:".
        request.location_ = std::string(Trim(line.substr(9)));
    } else if (Trim(line).empty() && request.statusCode_ >= 200 && request.context_ != nullptr &&
               request.context_->transport_ != nullptr) {
        // Only the blank line of a block with status 200 or above ends the headers. After
        // "HTTP/1.1 100 Continue" the blank line is ignored, and the 200 block that follows
        // completes them; 3xx responses count too, so redirects reach Reading.
        request.context_->transport_->OnHeadersComplete(request);
    }
    return length;
}

// Receives body bytes from libcurl. It finishes the header phase if needed and may pause for a
// full round or the client's cap. It then checks the request's size cap, grows the buffer and
// appends. A paused write hands the same bytes over again on resume, so nothing is counted for it.
// Returning anything other than length or the pause value aborts with CURLE_WRITE_ERROR.
std::size_t CHttxTransport::OnBodyData(char* data, std::size_t size, std::size_t count,
                                       void* user) {
    auto& request = *static_cast<CRequestHttx*>(user);
    const std::size_t length = size * count;
    const std::uint64_t now = NowMs();
    request.lastActivity_ = now;
    if (request.state_ == eRequestState_Sent && request.context_->transport_ != nullptr) {
        request.context_->transport_->OnHeadersComplete(request);
    }
    // Example: with chunk_ 65536, a round at 53616 that takes 16384 more stands at 70000, and the
    // next write pauses. A round can therefore run over chunk_ by up to one write.
    if (request.chunk_ != 0 && !request.roundDone_ && request.bytesThisRound_ >= request.chunk_) {
        // The round is full: hold the transfer until Service has reported it, so a fast link
        // still reports progress once per round. libcurl hands these bytes over again.
        request.pausedForRound_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    CHttxTransport* transport = request.context_->transport_;
    CReceiveLimiter* limiter = transport != nullptr ? transport->LimiterOf(request) : nullptr;
    if (limiter != nullptr && !limiter->MayReceive(now)) {
        // Ahead of the client's cap: held until Service finds the cap allows more. libcurl
        // keeps these bytes (at most one read) and reads nothing more meanwhile.
        request.pausedForRate_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // The first bytes accepted after a reported round open a new one, with count and clock reset.
    if (request.roundDone_) {
        request.roundDone_ = false;
        request.bytesThisRound_ = 0;
        request.readStart_ = now;
    }
    CBuffer& buffer = request.data_;
    const std::uint64_t needed = static_cast<std::uint64_t>(buffer.Size()) + length;
    constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
    // Example: maxBytes_ 1000, with 900 bytes held and 200 arriving, gives 1100 and ends the
    // transfer. Service then keeps error_ instead of the mapped write error.
    if (request.maxBytes_ != 0 && needed > request.maxBytes_) {
        request.error_ = kErrorInsufficientBuffer;
        request.failed_ = kRequestFailed;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    if (buffer.FreeSpace() < length) {
        // Grow geometrically, so a body is copied O(1) times per byte; never past the request's
        // cap, nor past the announced length while the body keeps within it.
        std::uint64_t limit = request.maxBytes_ != 0 ? request.maxBytes_ : kMaxSize;
        if (request.expectedLength_ > 0 &&
            needed <= static_cast<std::uint64_t>(request.expectedLength_)) {
            limit = std::min<std::uint64_t>(limit, request.expectedLength_);
        }
        const std::uint64_t doubled = std::min<std::uint64_t>(buffer.Capacity() * 2ull, limit);
        const bool grown = needed <= kMaxSize &&
                           (buffer.Reserve(static_cast<std::uint32_t>(std::max(needed, doubled))) ||
                            buffer.Reserve(static_cast<std::uint32_t>(needed)));
        if (!grown) {
            request.error_ = kErrorInsufficientBuffer;
            request.failed_ = kRequestFailed;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR
        }
    }
    const auto count32 = static_cast<std::uint32_t>(length);
    std::memcpy(buffer.WritePointer(count32), data, length);
    buffer.Commit(count32);
    request.bytesThisRound_ += count32;
    request.totalRead_ += length;
    // The cap consumes only the bytes actually taken, at the same time value the check used.
    if (limiter != nullptr) limiter->Consume(length, now);
    return length;
}

// Receives upload progress from libcurl and is set only for POST. Only a change in bytes uploaded
// renews lastActivity_, and returning 0 lets the transfer go on.
int CHttxTransport::OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t,
                                   curl_off_t ulNow) {
    auto& request = *static_cast<CRequestHttx*>(user);
    if (ulNow != request.uploaded_) {
        request.uploaded_ = ulNow;
        request.lastActivity_ = NowMs();
    }
    return 0;
}

// Appends each block of outgoing header text and ignores the other kinds of debug data; libcurl
// expects 0 from this callback.
int CHttxTransport::OnDebugData(CURL*, curl_infotype type, char* data, std::size_t size,
                                void* user) {
    if (type == CURLINFO_HEADER_OUT) {
        static_cast<CRequestHttx*>(user)->sentHeaders_.append(data, size);
    }
    return 0;
}

}  // namespace NetEx
