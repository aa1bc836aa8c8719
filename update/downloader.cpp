/*
 * Sends the update's HTTP requests (license, manifest, signature and byte ranges) through a NetEx
 * transport and passes the answers to an IDownloaderNotify. Setting a base URL first asks for a
 * server list, whose SecondaryUrl element can replace that URL; requests made while the list is
 * pending are held, and ServerListDone sends them once the list is settled. Completions arrive on
 * the transport thread and are posted as tasks to the window's thread under windowMutex_. There
 * HandleCompletion follows redirects by hand, reports failures and dispatches each body by its
 * request id. Range progress is posted as a message, and StopPosting ends both kinds of posting;
 * free helpers parse the license reply, word network errors and build the affiliate report.
 */
#include "update/downloader.h"

#include <algorithm>
#include <pugixml.hpp>
#include <utility>

#include "common/messages.h"
#include "image/placeholders.h"
#include "netex/context_httx.h"
#include "netex/net_errors.h"
#include "netex/net_transport.h"
#include "platform/output_file.h"
#include "platform/sysroot.h"
#include "platform/window.h"
#include "update/release_signature.h"

namespace {

// This header is added to every request that SendRequest builds.
constexpr char kFormContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
// The server list is asked for fresh, past any cache on the way.
constexpr char kNoCacheHeaders[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
// The same prefix starts the log line for the address being asked and for the address the list
// returned.
constexpr std::string_view kServerListPrefix = "getXMLBaseURL inside if  url: ";
// Always from the server, never redirected by the transport, no cookies.
constexpr std::uint32_t kRequestFlags =
    NetEx::kHttxFlagReload | NetEx::kHttxFlagNoAutoRedirect | NetEx::kHttxFlagNoCookies;
// Read the body in rounds that keep about a second's worth of data, for progress reports.
constexpr std::int32_t kAdaptiveChunk = -1;

// "  abc \r\n" gives "abc"; text made only of blanks gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again; "a<br/><br/>b" with "\n" gives "a\n\nb".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A transport failure flag or error always fails. A status outside 200..399 fails, so redirects
// pass, and a status of 0 on its own does not fail.
bool IsFailure(const NetEx::IRequestHttx& request) {
    const std::int32_t status = request.GetStatusCode();
    return request.GetFailed() != 0 || request.GetError() != 0 ||
           (status != 0 && (status < 200 || status > 399));
}

}  // namespace

// The placeholder is read first. The build's LAUNCHER_SERVER_LIST_URL, when defined, is used only
// if the placeholder is empty; with neither, the server list is never asked for.
CDownloader::CDownloader() {
    // A branded location wins over the build's own.
    serverListUrl_ = ReadPlaceholder(Placeholder::ServerListUrl);
#ifdef LAUNCHER_SERVER_LIST_URL
    if (serverListUrl_.empty()) serverListUrl_ = LAUNCHER_SERVER_LIST_URL;
#endif
}

CDownloader::~CDownloader() {
    // Detached here, while the notifications still reach this class, not in the base destructor.
    if (Transport() != nullptr) {
        // This detach waits without a time limit, unlike Detach, which can give up after
        // timeoutMs.
        Transport()->DetachClient(this, platform::kInfinite);
        SetTransport(nullptr);
    }
}

// window_ is set under windowMutex_ because the transport thread reads it in OnRequestProgress and
// OnRequestCompleted. A speed cap set before Setup had no transport to go to, so it is posted
// here.
void CDownloader::Setup(NetEx::CNetTransport* transport, std::string clientName, LogSink log,
                        IDownloaderNotify* notify, platform::HWND window) {
    clientName_ = std::move(clientName);
    log_ = std::move(log);
    notify_ = notify;
    {
        std::lock_guard lock(windowMutex_);
        window_ = window;
    }
    SetTransport(transport);
    if (speedLimit_ != 0 && transport != nullptr &&
        !transport->PostReceiveLimit(this, speedLimit_)) {
        Log("CDownloader: the download speed cap is not applied: the network transport is closed");
    }
}

// Negative limits become 0, which turns the cap off, and an unchanged limit is neither logged nor
// posted. 2048 logs "2 KiB/s"; 1500 logs "1500 bytes/s".
void CDownloader::SetReceiveSpeedLimit(std::int64_t bytesPerSecond) {
    const std::int64_t limit = std::max<std::int64_t>(bytesPerSecond, 0);
    if (limit == speedLimit_) return;
    speedLimit_ = limit;
    if (limit == 0) {
        Log("Download speed cap: off");
    } else if (limit % 1024 == 0) {
        Log("Download speed cap: " + std::to_string(limit / 1024) + " KiB/s");
    } else {
        Log("Download speed cap: " + std::to_string(limit) + " bytes/s");
    }
    if (Transport() != nullptr && !Transport()->PostReceiveLimit(this, limit)) {
        Log("CDownloader: the download speed cap is not applied: the network transport is closed");
    }
}

void CDownloader::Log(std::string_view line) const {
    if (log_) log_(line);
}

bool CDownloader::SplitAbsoluteUrl(std::string_view url, UrlParts& out) {
    CUrlComponents parsed;
    if (!parsed.Parse(url)) return false;
    if (parsed.Scheme() != CUrlComponents::kSchemeHttp &&
        parsed.Scheme() != CUrlComponents::kSchemeHttps) {
        return false;  // relative, or not a web address
    }
    if (parsed.Host().empty()) return false;
    const std::size_t authority = url.find("://");
    if (authority == std::string_view::npos) return false;
    const std::size_t serverEnd = url.find_first_of("/?#", authority + 3);
    out.server = std::string(url.substr(0, serverEnd));
    std::string_view rest =
        serverEnd == std::string_view::npos ? std::string_view() : url.substr(serverEnd);
    rest = rest.substr(0, rest.find('#'));
    const std::size_t query = rest.find('?');
    out.path = std::string(rest.substr(0, query));
    out.query = query == std::string_view::npos ? std::string() : std::string(rest.substr(query));
    return true;
}

// An empty URL is logged and ignored. Otherwise any list request in flight is dropped and a new
// one is made; if none can be made, ServerListDone at once sends the held requests against the new
// base URL.
void CDownloader::SetBaseUrl(const std::string& url) {
    Log("SetBaseUrl 1 : " + baseUrl_);
    if (url.empty()) return;
    baseUrl_ = url;
    Log("SetBaseUrl 2 : " + baseUrl_);
    // A list still on its way was asked for an address that is no longer the base URL.
    CloseServerListContext();
    listPending_ = false;
    if (!GetXmlBaseUrl()) ServerListDone();
}

// False means no list request went out: either no list location is set, or it is not an absolute
// web address.
bool CDownloader::GetXmlBaseUrl() {
    Log(std::string(kServerListPrefix) + baseUrl_);
    if (serverListUrl_.empty()) return false;
    UrlParts target;
    if (!SplitAbsoluteUrl(serverListUrl_, target)) {
        Log("CDownloader: the server list location is not a web address: " + serverListUrl_);
        return false;
    }
    if (!SendServerListRequest(target, nullptr)) {
        Log("CDownloader: the server list cannot be asked for at " + serverListUrl_);
        return false;
    }
    return true;
}

// With previous set, a redirect is being followed: the request is built from the previous one by
// its copy constructor, and only ids, path and query change. Otherwise a fresh GET with no-cache
// headers and size and time limits is built. listPending_ is set only once the post succeeds.
bool CDownloader::SendServerListRequest(const UrlParts& target,
                                        const NetEx::CRequestHttx* previous) {
    NetEx::CNetTransport* transport = Transport();
    if (transport == nullptr) return false;
    CloseServerListContext();
    const std::int32_t id = NewContextId();
    auto context = std::make_unique<NetEx::CContextHttx>();
    context->Setup(id, clientName_, target.server, kTimeoutMs, kMaxChunk);
    if (!transport->PostCreateContext(this, std::move(context))) return false;
    listContextId_ = id;
    const std::string path = target.path.empty() ? std::string("/") : target.path;
    std::unique_ptr<NetEx::CRequestHttx> request;
    if (previous != nullptr) {
        request = std::make_unique<NetEx::CRequestHttx>(*previous);
        request->SetIds(id, kRequestServerList);
        request->SetPath(path);
        request->SetArguments(target.query);
    } else {
        request = std::make_unique<NetEx::CRequestHttx>();
        if (!request->Setup(id, kRequestServerList, path + target.query, true, false, 0, 0,
                            kRequestFlags, 0, 0, false)) {
            return false;
        }
        request->AddHeader(kNoCacheHeaders);
        // A list is small and quick; a peer that sends more, or keeps trickling, is cut off.
        request->SetLimits(kServerListMaxBytes, kTimeoutMs);
    }
    if (!transport->PostSendRequest(this, std::move(request))) return false;
    listPending_ = true;
    return true;
}

// A redirect that is followed leaves the list pending and returns. Every other outcome, including
// a 3xx that is not a redirect, settles the list through ServerListDone.
void CDownloader::HandleServerList(NetEx::IRequestHttx& request) {
    // The answer to a list request given up since (a newer base URL, or a detach).
    if (!listPending_ || request.GetContextId() != listContextId_) return;
    const std::int32_t status = request.GetStatusCode();
    if (!IsFailure(request)) {
        if (request.IsRedirect()) {
            UrlParts target;
            const auto* original = dynamic_cast<const NetEx::CRequestHttx*>(&request);
            if (original != nullptr && RedirectTarget(request, target) &&
                SendServerListRequest(target, original)) {
                return;
            }
        } else if (status >= 200 && status <= 299) {
            ReadServerList(request.Data());
        }
    }
    // Unreachable, refused or unusable: the configured address stays.
    ServerListDone();
}

void CDownloader::ReadServerList(const CBuffer& body) {
    const std::string text = body.ToString();
    // Stored for whoever looks into a run afterwards; the address is read from what arrived,
    // so a file that cannot be written (or one left by an earlier run) changes nothing.
    const std::string path = platform::UserTempDirectory() + "/" + kServerListFile;
    platform::OutputFile file;
    if (!file.CreateNew(path) || !file.Write(text.data(), text.size()) || !file.Close()) {
        Log("CDownloader: the server list cannot be stored in " + path);
    }
    pugi::xml_document document;
    // A reply that does not parse as XML keeps the current base URL; SecondaryUrl is looked for
    // only as a direct child of the root element.
    if (!document.load_buffer(text.data(), text.size())) return;
    const pugi::xml_node secondary = document.select_node("/*/SecondaryUrl").node();
    // Without the element the configured address stays; an element without text empties it.
    if (!secondary) return;
    // <R><SecondaryUrl> abc \n</SecondaryUrl></R> sets the base URL to "abc".
    baseUrl_ = std::string(TrimBlanks(secondary.child_value()));
    Log(std::string(kServerListPrefix) + baseUrl_);
}

// The list context is closed and the pending flag cleared before the replay, so the replayed
// requests are sent straight away instead of being held. The swap empties held_ first, so nothing
// the replay does changes the list being walked.
void CDownloader::ServerListDone() {
    CloseServerListContext();
    listPending_ = false;
    Log("SetBaseUrl 3 : " + baseUrl_);
    // Sent as if made now; one that cannot be sent fails as a request without an answer does.
    // A list asked for again meanwhile holds the rest once more.
    std::vector<HeldRequest> held;
    held.swap(held_);
    for (const HeldRequest& request : held) {
        bool sent = false;
        switch (request.requestId) {
            case kRequestLicense:
                sent = DownloadLicense(request.url);
                break;
            case kRequestManifest:
                sent = DownloadUpdateXml(request.url);
                break;
            case kRequestSignature:
                sent = DownloadSignature(request.url);
                break;
            // Range requests, and any other id, are replayed through DownloadUpdate with their
            // body, start and length.
            default:
                sent = DownloadUpdate(request.url, request.body, request.start, request.length);
                break;
        }
        // A held request that cannot be sent is reported as a network error with error and status
        // 0.
        if (!sent && notify_ != nullptr) notify_->OnNetworkError(request.requestId, 0, 0);
    }
}

void CDownloader::CloseServerListContext() {
    // An id of 0 means no list context is open.
    if (listContextId_ == 0) return;
    if (Transport() != nullptr) Transport()->PostDestroyContext(this, listContextId_);
    listContextId_ = 0;
}

bool CDownloader::HoldForServerList(const HeldRequest& request) {
    // Requests are held only while a list is pending and they could otherwise be sent; when this
    // returns false, the caller sends at once or fails as usual.
    if (!listPending_ || notify_ == nullptr || request.url.empty() || Transport() == nullptr) {
        return false;
    }
    held_.push_back(request);
    return true;
}

// One context serves one server at a time. The same URL reuses it; a different one destroys the
// old context before creating the new one. contextUrl_ is set only after the creation is posted,
// so a failed post leaves no context recorded.
bool CDownloader::OpenContext(const std::string& url) {
    if (!contextUrl_.empty() && contextUrl_ == url) return true;
    NetEx::CNetTransport* transport = Transport();
    if (transport == nullptr) return false;
    if (!contextUrl_.empty()) {
        transport->PostDestroyContext(this, contextId_);
        contextUrl_.clear();
    }
    if (url.empty()) return false;
    auto context = std::make_unique<NetEx::CContextHttx>();
    contextId_ = NewContextId();
    context->Setup(contextId_, clientName_, url, kTimeoutMs, kMaxChunk);
    if (!transport->PostCreateContext(this, std::move(context))) return false;
    contextUrl_ = url;
    return true;
}

// Every request is made in the context of baseUrl_, not of the url given. A body turns the request
// into a POST; maxBytes bounds the answer, and no extra time limit is set.
bool CDownloader::SendRequest(std::int32_t requestId, const std::string& url,
                              const std::string& body, std::int32_t chunk, bool range,
                              std::int32_t start, std::int32_t length, std::uint32_t maxBytes) {
    if (notify_ == nullptr || url.empty() || Transport() == nullptr) return false;
    if (!OpenContext(baseUrl_)) {
        Log("CDownloader: no connection can be set up for \"" + baseUrl_ + "\"");
        return false;
    }
    const bool post = !body.empty();
    auto request = std::make_unique<NetEx::CRequestHttx>();
    if (!request->Setup(contextId_, requestId, url, true, post, 0, 0, kRequestFlags, 0, chunk,
                        false)) {
        Log("CDownloader: malformed request address \"" + url + "\"");
        return false;
    }
    request->AddHeader(kFormContentType);
    if (range) request->AddRange(start, length);
    if (post) request->AddBody(body);
    request->SetLimits(maxBytes, 0);
    return Transport()->PostSendRequest(this, std::move(request));
}

// Each Download call returns true when its request is held for the server list or posted, and
// false when it can be neither.
bool CDownloader::DownloadLicense(const std::string& url) {
    if (HoldForServerList({kRequestLicense, url, {}, 0, 0})) return true;
    Log("CDownloader::DownloadLicense: " + url);
    return SendRequest(kRequestLicense, url, {}, 0, false, 0, 0, kLicenseMaxBytes);
}

bool CDownloader::DownloadUpdateXml(const std::string& url) {
    if (HoldForServerList({kRequestManifest, url, {}, 0, 0})) return true;
    Log("");
    Log("CDownloader::DownloadUpdateXml: " + url);
    Log(baseUrl_);
    return SendRequest(kRequestManifest, url, {}, 0, false, 0, 0, kManifestMaxBytes);
}

bool CDownloader::DownloadSignature(const std::string& url) {
    if (HoldForServerList({kRequestSignature, url, {}, 0, 0})) return true;
    Log("CDownloader::DownloadSignature: " + url);
    return SendRequest(kRequestSignature, url, {}, 0, false, 0, 0, kSignatureFileMaxBytes);
}

bool CDownloader::DownloadUpdate(const std::string& url, const std::string& body,
                                 std::int32_t start, std::int32_t length) {
    if (HoldForServerList({kRequestRange, url, body, start, length})) return true;
    Log("CDownloader::DownloadUpdate: " + url + " (begin: " + std::to_string(start) +
        ", length: " + std::to_string(length) + ")");
    // The range names its last byte as start + length: one byte more than length at most. An
    // open range (length 0) reaches to the end of the file, which only the server knows.
    const std::uint32_t maxBytes = length > 0 ? static_cast<std::uint32_t>(length) + 1u : 0u;
    // A length of 33554431 allows 33554432 bytes; a length of 0 puts no bound on the answer.
    return SendRequest(kRequestRange, url, body, kAdaptiveChunk, true, start, length, maxBytes);
}

// After this returns, no progress message or completion task is posted; later completions are
// destroyed on the transport thread.
void CDownloader::StopPosting() {
    std::lock_guard lock(windowMutex_);
    window_ = 0;
}

// Only range requests report progress, as the bytes read in the current round, carried in the
// message's LPARAM.
void CDownloader::OnRequestProgress(NetEx::IRequestHttx* request) {
    if (request == nullptr || request->GetRequestId() != kRequestRange) return;
    std::lock_guard lock(windowMutex_);
    if (window_ == 0) return;
    platform::PostMessage(window_, msg::kDownloaderProgress, 0,
                          static_cast<platform::LPARAM>(request->GetBytesThisRound()));
}

void CDownloader::OnRequestCompleted(std::unique_ptr<NetEx::IRequestHttx> request) {
    if (!request) return;
    // The task owns the request: run by the window's thread, it hands the request to
    // HandleCompletion; dropped unrun (the window gone, its queue drained and discarded), it
    // destroys it. The post happens under the lock, so a task is either in the queue before
    // StopPosting returns (and its caller's drain finds it) or never posted, and then the
    // request goes here, on the transport thread.
    std::lock_guard lock(windowMutex_);
    if (window_ == 0) return;
    platform::PostTask(window_, [this, request = std::move(request)]() mutable {
        HandleCompletion(std::move(request));
    });
}

// A range request that failed with no status or a 2xx status still hands over the bytes it
// received, marked OfFailedRequest, before the network error is reported.
void CDownloader::ReportError(NetEx::IRequestHttx& request) {
    const std::int32_t id = request.GetRequestId();
    const std::int32_t status = request.GetStatusCode();
    if (id == kRequestRange && (status == 0 || (status >= 200 && status <= 299))) {
        notify_->filePartReceived(request.Data(), PartKind::OfFailedRequest);
    }
    notify_->OnNetworkError(id, request.GetError(), status);
}

bool CDownloader::RedirectTarget(NetEx::IRequestHttx& request, UrlParts& target) {
    if (request.GetRedirectCount() > kMaxRedirects) {
        Log("CDownloader: too many redirects");
        return false;
    }
    // The Location of the answer; the buffer may carry a terminating zero byte.
    std::string location = request.Info().ToString();
    location.resize(std::min(location.size(), location.find('\0')));
    const std::string_view trimmed = TrimBlanks(location);
    if (trimmed.empty()) return false;
    if (!SplitAbsoluteUrl(trimmed, target)) {
        Log("CDownloader: redirect to an address that is not absolute: " + std::string(trimmed));
        return false;
    }
    return true;
}

// Opening a context on the redirect's server replaces the base-URL context, so the next
// SendRequest opens one for baseUrl_ again. The copy keeps the request id, so its answer is
// dispatched like the original's.
bool CDownloader::FollowRedirect(NetEx::IRequestHttx& request) {
    const auto* original = dynamic_cast<const NetEx::CRequestHttx*>(&request);
    if (original == nullptr) return false;
    UrlParts target;
    if (!RedirectTarget(request, target)) return false;
    if (!OpenContext(target.server)) return false;
    auto copy = std::make_unique<NetEx::CRequestHttx>(*original);
    copy->SetIds(contextId_, request.GetRequestId());
    copy->SetPath(target.path);
    copy->SetArguments(target.query);
    return Transport()->PostSendRequest(this, std::move(copy));
}

// Runs on the window's thread. The list answer goes to HandleServerList and unknown ids are
// ignored. Failure is checked before redirect, so a failed redirect answer is reported, not
// followed.
void CDownloader::HandleCompletion(std::unique_ptr<NetEx::IRequestHttx> request) {
    if (!request) return;
    const std::int32_t id = request->GetRequestId();
    if (id == kRequestServerList) {
        HandleServerList(*request);
        return;
    }
    if (id != kRequestLicense && id != kRequestManifest && id != kRequestRange &&
        id != kRequestSignature) {
        return;
    }
    if (notify_ == nullptr) return;
    if (IsFailure(*request)) {
        ReportError(*request);
        return;
    }
    if (request->IsRedirect()) {
        if (!FollowRedirect(*request)) ReportError(*request);
        return;
    }
    switch (id) {
        case kRequestLicense:
            notify_->OnLicenseReceived(request->Data());
            break;
        case kRequestManifest:
            notify_->OnManifestReceived(request->Data());
            break;
        case kRequestSignature:
            notify_->OnSignatureReceived(request->Data());
            break;
        default:
            notify_->filePartReceived(request->Data(), PartKind::Complete);
            break;
    }
}

// If the transport does not release the client within timeoutMs, nothing changes and false is
// returned. Otherwise all context and list state is forgotten, and held requests are dropped
// without a network error.
bool CDownloader::Detach(std::uint32_t timeoutMs) {
    NetEx::CNetTransport* transport = Transport();
    if (transport == nullptr) return true;
    if (!transport->DetachClient(this, timeoutMs)) return false;
    SetTransport(nullptr);
    contextUrl_.clear();
    listContextId_ = 0;
    listPending_ = false;
    held_.clear();
    return true;
}

// Takes the text of the first LICENSE element under any BEGIN. An unparsable reply or empty text
// returns false and leaves text untouched; "a<br/>b&nbsp;c" becomes "a\nb c".
bool ParseLicenseReply(const CBuffer& body, std::string& text) {
    const std::string bytes = body.ToString();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) return false;
    std::string license = document.select_node("//BEGIN/LICENSE/text()").node().value();
    if (license.empty()) return false;
    ReplaceAll(license, "<br/>", "\n");
    ReplaceAll(license, "&nbsp;", " ");
    text = std::move(license);
    return true;
}

// Heading "Failed", request "manifest", error 0 and status 404 give the lines Failed, Request:
// manifest, System error code: 0, the error's text (possibly empty), and Http error code: 404.
std::string FormatNetworkError(std::string_view heading, std::string_view requestName,
                               int errorCode, int httpStatus) {
    std::string text(heading);
    text.append("\nRequest: ").append(requestName);
    text.append("\nSystem error code: ").append(std::to_string(errorCode));
    text.append("\n").append(NetworkErrorText(errorCode));
    text.append("\nHttp error code: ").append(std::to_string(httpStatus));
    return text;
}

// Trailing CR and LF are stripped so the text fits on the one line FormatNetworkError gives it.
std::string NetworkErrorText(int errorCode) {
    std::string text = NetEx::ErrorText(errorCode);
    // The library words numbers it does not know with a generic text; those have none here.
    if (text == "Unknown error " + std::to_string(errorCode) + "\r\n") return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The language, affiliate, referrer and promo placeholders go between fixed tags:
// <BEGIN><LANG>…</LANG><CAMPAIGNID>…</CAMPAIGNID><REFERRED_BY>…</REFERRED_BY><PROMOCODE>…</PROMOCODE></BEGIN>
// followed by a newline.
std::string AffiliateReport() {
    std::string report = "<BEGIN><LANG>";
    report.append(ReadPlaceholder(Placeholder::Language));
    report.append("</LANG><CAMPAIGNID>").append(ReadPlaceholder(Placeholder::AffiliateId));
    report.append("</CAMPAIGNID><REFERRED_BY>").append(ReadPlaceholder(Placeholder::ReferrerId));
    report.append("</REFERRED_BY><PROMOCODE>").append(ReadPlaceholder(Placeholder::PromoCode));
    report.append("</PROMOCODE></BEGIN>\n");
    return report;
}
