// CDownloader: the one network client of the launcher. Finds the server address, keeps one HTTP
// context open to it, sends the license, manifest and byte-range requests, follows redirects
// itself, and hands the transport's reports over to the controller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
    virtual void filePartReceived(const CBuffer& body, PartKind kind) = 0;
    virtual void OnFileReceived() = 0;
    virtual void OnProgress(std::int64_t bytes, ProgressKind kind) = 0;
    virtual void OnQuitRequested() = 0;
    virtual void OnNetworkError(int requestId, int errorCode, int httpStatus) = 0;
};

// Owns the client name, the base URL, the context URL and id, and the server-list location.
// Lives on the controller's thread; OnRequestProgress and OnRequestCompleted run on the
// transport thread and only post msg::kDownloaderProgress / msg::kDownloaderComplete to the window.
class CDownloader : public NetEx::CNetClient {
public:
    static constexpr std::int32_t kRequestLicense = 1;
    static constexpr std::int32_t kRequestManifest = 2;
    static constexpr std::int32_t kRequestRange = 3;
    static constexpr std::int32_t kTimeoutMs = 20000;
    static constexpr std::int32_t kMaxChunk = 0x400000;

    CDownloader();
    ~CDownloader() override;

    // Attaches to the transport (which must be open) and remembers the rest. Logs nothing.
    void Setup(NetEx::CNetTransport* transport, std::string clientName, LogSink log,
               IDownloaderNotify* notify, platform::HWND window);
    // The server-list location (a build setting); empty skips the server-list download.
    void SetServerListLocation(std::string url) { serverListUrl_ = std::move(url); }
    void SetBaseUrl(const std::string& url);
    const std::string& BaseUrl() const { return baseUrl_; }

    bool DownloadLicense(const std::string& url);
    bool DownloadUpdateXml(const std::string& url);
    bool DownloadUpdate(const std::string& url, const std::string& body, std::int32_t start,
                        std::int32_t length);

    // The completion handler; the controller calls it on its thread with the request that came
    // with msg::kDownloaderComplete.
    void HandleCompletion(std::unique_ptr<NetEx::IRequestHttx> request);
    // Detaches from the transport (waits at most timeoutMs); true when done in time.
    bool Detach(std::uint32_t timeoutMs);

    // Transport thread.
    void OnRequestProgress(NetEx::IRequestHttx* request) override;
    void OnRequestCompleted(std::unique_ptr<NetEx::IRequestHttx> request) override;

private:
    // At most this many redirects in a row are followed; one more is an error.
    static constexpr std::int32_t kMaxRedirects = 10;
    // The server list may not be larger than this.
    static constexpr std::uint32_t kServerListMaxBytes = 1 << 20;

    void Log(std::string_view line) const;
    // getXMLBaseURL: replaces the base URL by the one the published server list names.
    void GetXmlBaseUrl();
    // Makes url the context URL: keeps the open context when it is for url, otherwise closes
    // it and posts a new one. False (and no context) when the transport refuses the context.
    bool OpenContext(const std::string& url);
    // Sets up a request on the context for the base URL and hands it to the transport.
    bool SendRequest(std::int32_t requestId, const std::string& url, const std::string& body,
                     std::int32_t chunk, bool range, std::int32_t start, std::int32_t length);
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
    platform::HWND window_ = 0;  // set before the first request; read by the transport thread
    std::string serverListUrl_;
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
