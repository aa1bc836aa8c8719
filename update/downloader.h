// CDownloader: the one network client of the launcher. Finds the server address, keeps one HTTP
// context open to it, sends the license, manifest and byte-range requests, follows redirects
// itself, and hands the transport's reports over to the controller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/buffer.h"
#include "common/log_sink.h"
#include "common/messages.h"
#include "netex/net_client.h"
#include "netex/request_httx.h"
#include "platform/types.h"

namespace NetEx {
class CNetTransport;
}

// Where the body of a range request comes from.
enum class PartKind {
    Complete = 0,         // the request completed
    OfFailedRequest = 1,  // what a failed request had received before it failed
};

// What a progress report counts.
enum class ProgressKind {
    Confirmed = 0,  // stored bytes: the displayed count becomes the confirmed count
    InFlight = 1,   // bytes of the request on its way: the displayed count only
};

// What the controller receives from the downloader; every call runs on the controller's thread.
class IDownloaderNotify {
public:
    virtual ~IDownloaderNotify() = default;
    virtual void OnLicenseReceived(const CBuffer& body) = 0;
    virtual void OnManifestReceived(const CBuffer& body) = 0;
    // The manifest's signature file; only a launcher that checks signatures asks for it.
    virtual void OnSignatureReceived(const CBuffer& body) { static_cast<void>(body); }
    virtual void filePartReceived(const CBuffer& body, PartKind kind) = 0;
    virtual void OnFileReceived() = 0;
    virtual void OnProgress(std::int64_t bytes, ProgressKind kind) = 0;
    virtual void OnQuitRequested() = 0;
    virtual void OnNetworkError(int requestId, int errorCode, int httpStatus) = 0;
};

// Owns the client name, the base URL, the context URL and id, the server-list location and the
// server-list fetch with the requests that wait for it. Lives on the controller's thread;
// OnRequestProgress and OnRequestCompleted run on the transport thread and only post to the
// window: msg::kDownloaderProgress with the byte count, and a task that owns the finished
// request and hands it to HandleCompletion on the window's thread. The server list is fetched
// through the transport like every other request, so nothing here blocks the controller's
// thread: requests made while it is on its way are held and sent, in the order they were made,
// once its result (the list's address, or the configured one when the list is unusable) is known.
class CDownloader : public NetEx::CNetClient {
public:
    static constexpr std::int32_t kRequestLicense = 1;
    static constexpr std::int32_t kRequestManifest = 2;
    static constexpr std::int32_t kRequestRange = 3;
    static constexpr std::int32_t kRequestSignature = 5;
    static constexpr std::int32_t kTimeoutMs = 20000;
    static constexpr std::int32_t kMaxChunk = 0x400000;

    CDownloader();
    ~CDownloader() override;

    // Attaches to the transport (which must be open) and remembers the rest. Logs nothing.
    void Setup(NetEx::CNetTransport* transport, std::string clientName, LogSink log,
               IDownloaderNotify* notify, platform::HWND window);
    // The server-list location: by default the SERVER_LIST_URL placeholder block when it is
    // branded, otherwise the build's LAUNCHER_SERVER_LIST_URL; this call overrides both. Empty
    // skips the server list.
    void SetServerListLocation(std::string url) { serverListUrl_ = std::move(url); }
    const std::string& ServerListLocation() const { return serverListUrl_; }
    // Sets the base URL and starts the server-list step; "SetBaseUrl 3" is logged when the list's
    // result is known (at once without a list location).
    void SetBaseUrl(const std::string& url);
    // The base URL as known now: the configured one while the server list is on its way.
    const std::string& BaseUrl() const { return baseUrl_; }
    // True while the server list is being fetched and requests wait for it.
    bool ServerListPending() const { return listPending_; }

    bool DownloadLicense(const std::string& url);
    bool DownloadUpdateXml(const std::string& url);
    // The manifest's signature file ("update.sig" beside it), at most kSignatureFileMaxBytes.
    bool DownloadSignature(const std::string& url);
    bool DownloadUpdate(const std::string& url, const std::string& body, std::int32_t start,
                        std::int32_t length);

    // Caps the speed at which the downloads of this client receive, together, at bytesPerSecond
    // (0 or less: no cap), for the requests on their way as well as those sent afterwards, and
    // logs "Download speed cap: N KiB/s" (or "... off") when the cap changes. A cap set before
    // Setup applies from Setup on.
    void SetReceiveSpeedLimit(std::int64_t bytesPerSecond);
    std::int64_t ReceiveSpeedLimit() const { return speedLimit_; }

    // The completion handler, on the window's thread: the task OnRequestCompleted posts calls it
    // with the finished request when the window's loop dispatches it.
    void HandleCompletion(std::unique_ptr<NetEx::IRequestHttx> request);
    // The window's queue is drained for the last time: from now on a request that finishes is
    // deleted on the transport thread instead of posted, as a task posted now would only be
    // dropped with the window. Setup opens the way again.
    void StopPosting();
    // Detaches from the transport (waits at most timeoutMs); true when done in time. A server
    // list still on its way and the requests waiting for it are dropped.
    bool Detach(std::uint32_t timeoutMs);

    // Transport thread.
    void OnRequestProgress(NetEx::IRequestHttx* request) override;
    void OnRequestCompleted(std::unique_ptr<NetEx::IRequestHttx> request) override;

    // The server list may not be larger than this.
    static constexpr std::uint32_t kServerListMaxBytes = 1 << 20;
    // Nor the manifest (a 20,000-file manifest takes a few MiB) and the license text. A response
    // past its bound fails as a network error, as a range response longer than its range does.
    static constexpr std::uint32_t kManifestMaxBytes = 64u << 20;
    static constexpr std::uint32_t kLicenseMaxBytes = 4u << 20;
    // Where the server list is stored, in the user's temporary folder.
    static constexpr char kServerListFile[] = "urlxml.xml";

private:
    // At most this many redirects in a row are followed; one more is an error.
    static constexpr std::int32_t kMaxRedirects = 10;
    // The id of the server-list request; its completion never reaches the notify interface.
    static constexpr std::int32_t kRequestServerList = 4;

    // A request made while the server list was on its way, as the caller gave it.
    struct HeldRequest {
        std::int32_t requestId = 0;
        std::string url;
        std::string body;
        std::int32_t start = 0;
        std::int32_t length = 0;
    };
    struct UrlParts {
        std::string server;  // "scheme://host[:port]"
        std::string path;
        std::string query;  // "?..." or empty
    };

    // An absolute http or https address split into its parts (credentials stay in the server
    // part; the fragment is dropped). False for anything else.
    static bool SplitAbsoluteUrl(std::string_view url, UrlParts& out);
    void Log(std::string_view line) const;
    std::int32_t NewContextId() { return ++lastContextId_; }
    // getXMLBaseURL: asks for the published server list, whose address replaces the base URL
    // when it arrives. False when no list is asked for (no location, or it cannot be sent).
    bool GetXmlBaseUrl();
    // Posts the server-list request (a copy of `previous` when given, which a redirect sent
    // on) on a context of its own for target's server. False when the transport refuses it.
    bool SendServerListRequest(const UrlParts& target, const NetEx::CRequestHttx* previous);
    void HandleServerList(NetEx::IRequestHttx& request);
    // Takes the address from a list that arrived, and stores the list.
    void ReadServerList(const CBuffer& body);
    // The list's result is known: logs the base URL and sends the held requests.
    void ServerListDone();
    void CloseServerListContext();
    // Holds the request when the server list is on its way and the request could be sent.
    bool HoldForServerList(const HeldRequest& request);
    // The absolute http(s) Location of a 3xx answer; false (logged) when there is none to follow.
    bool RedirectTarget(NetEx::IRequestHttx& request, UrlParts& target);
    // Makes url the context URL: keeps the open context when it is for url, otherwise closes
    // it and posts a new one. False (and no context) when the transport refuses the context.
    bool OpenContext(const std::string& url);
    // Sets up a request on the context for the base URL and hands it to the transport; its body
    // may take at most maxBytes (0: no bound of its own).
    bool SendRequest(std::int32_t requestId, const std::string& url, const std::string& body,
                     std::int32_t chunk, bool range, std::int32_t start, std::int32_t length,
                     std::uint32_t maxBytes);
    // Sends a copy of a 3xx request to its Location; false when it cannot be followed.
    bool FollowRedirect(NetEx::IRequestHttx& request);
    // The partial body of a failed range request, then the error report.
    void ReportError(NetEx::IRequestHttx& request);

    std::string clientName_;
    LogSink log_;
    IDownloaderNotify* notify_ = nullptr;
    std::string baseUrl_;
    std::string contextUrl_;  // empty while no context is open
    std::int32_t contextId_ = 0;
    std::int32_t lastContextId_ = 0;  // the last id given to a context of this client
    mutable std::mutex windowMutex_;  // guards window_: a post and StopPosting do not interleave
    platform::HWND window_ = 0;       // 0 once the window takes no more messages
    std::string serverListUrl_;
    bool listPending_ = false;
    std::int32_t listContextId_ = 0;  // the server-list request's context; 0 when none is open
    std::vector<HeldRequest> held_;   // requests waiting for the server list, in order
    std::int64_t speedLimit_ = 0;     // bytes per second; 0: no cap
};

// The license text of a reply: "//BEGIN/LICENSE/text()" with "<br/>" -> line feed, then
// "&nbsp;" -> blank. False when the reply does not parse or the text is empty.
bool ParseLicenseReply(const CBuffer& body, std::string& text);
// The details of a network error message: "%s\nRequest: %s\nSystem error code: %d\n%s\nHttp
// error code: %d" with the heading text, the request name, the code, its system text and the
// HTTP status.
std::string FormatNetworkError(std::string_view heading, std::string_view requestName,
                               int errorCode, int httpStatus);
// The system text of a network error code (WinInet numbers and system codes).
std::string NetworkErrorText(int errorCode);
// The affiliate report sent as the body of the launcher download, from the LANGUAGE,
// AFFILIATE_ID, REFERRER_ID and PROMOCODE placeholder blocks of this executable.
std::string AffiliateReport();
