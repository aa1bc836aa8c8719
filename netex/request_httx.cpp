/*
 * Implements the setup side of a request. The copy constructor duplicates another request's setup,
 * extra headers and body. Setup records the ids, URL, flags and chunk mode. Further helpers append
 * header lines, a Range header and the body, with an optional "xmlinput=" prefix. The destructor
 * frees a libcurl easy handle and header list that are still attached. NextAdaptiveChunk sizes an
 * adaptive request's next read round from how fast the last one went.
 */
#include "netex/request_httx.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

namespace NetEx {

namespace {
constexpr std::string_view kXmlInput = "xmlinput=";
constexpr std::uint32_t kRangeTextSize = 128;

// Only a non-empty source is appended, so copying an empty buffer never touches the target.
void AppendBuffer(CBuffer& target, const CBuffer& source) {
    if (source.Size() != 0) target.Append(source.Data(), source.Size());
}
}  // namespace

CRequestHttx::CRequestHttx() = default;

CRequestHttx::CRequestHttx(const CRequestHttx& other)
    : IRequestHttx(),
      contextId_(other.contextId_),
      requestId_(other.requestId_),
      url_(other.url_),
      mergeArguments_(other.mergeArguments_),
      post_(other.post_),
      bodyForm_(other.bodyForm_),
      timeout_(other.timeout_),
      requestFlags_(other.requestFlags_),
      securityFlags_(other.securityFlags_),
      rawRequestHeaders_(other.rawRequestHeaders_),
      redirectCount_(other.redirectCount_),
      chunk_(other.chunk_),
      adaptive_(other.adaptive_),
      maxBytes_(other.maxBytes_),
      totalTimeout_(other.totalTimeout_) {
    // The extra headers and body are appended into this request's own empty buffers; response
    // data, info, status and transfer state keep their defaults.
    AppendBuffer(headers_, other.headers_);
    AppendBuffer(body_, other.body_);
}

CRequestHttx::~CRequestHttx() {
    // The transport closes the transfer before it lets a request go; this only catches a
    // request dropped with its transfer detached but not yet freed.
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
    // The header list is checked apart from the handle, since either may be set without the other.
    if (headerList_ != nullptr) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

void CRequestHttx::SetIds(std::int32_t contextId, std::int32_t requestId) {
    contextId_ = contextId;
    requestId_ = requestId;
}

void CRequestHttx::SetPath(std::string_view path) { url_.SetPath(std::string(path)); }

bool CRequestHttx::Setup(std::int32_t contextId, std::int32_t requestId, std::string_view url,
                         bool mergeArguments, bool post, std::int32_t bodyForm,
                         std::int32_t timeout, std::uint32_t requestFlags,
                         std::uint32_t securityFlags, std::int32_t chunk, bool rawRequestHeaders) {
    contextId_ = contextId;
    requestId_ = requestId;
    // The parse result is only returned at the end, so every other field is set even when the URL
    // does not parse.
    const bool parsed = url_.Parse(url);
    mergeArguments_ = mergeArguments;
    post_ = post;
    bodyForm_ = bodyForm;
    timeout_ = timeout;
    requestFlags_ = requestFlags;
    securityFlags_ = securityFlags;
    // -1 selects adaptive rounds starting at kAdaptiveFirstChunk; any other negative value clamps
    // to 0, so chunk -5 gives chunk_ 0 with adaptive_ false.
    if (chunk == -1) {
        adaptive_ = true;
        chunk_ = kAdaptiveFirstChunk;
    } else {
        adaptive_ = false;
        chunk_ = static_cast<std::uint32_t>(std::max(chunk, 0));
    }
    rawRequestHeaders_ = rawRequestHeaders;
    return parsed;
}

void CRequestHttx::SetArguments(std::string_view text) {
    // The parsed arguments show in the URL only after its extra part is rebuilt.
    url_.ParseArguments(text, true);
    url_.RebuildExtra();
}

void CRequestHttx::AddHeader(std::string_view text) {
    if (!text.empty()) headers_.Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

void CRequestHttx::AddRange(std::int64_t start, std::int64_t length) {
    // 128 bytes is far more than the longest header: the fixed text plus two 20-character numbers
    // comes to 56.
    char text[kRangeTextSize];
    int written = 0;
    if (length != 0) {
        written =
            std::snprintf(text, sizeof text, "Range: bytes=%lld-%lld\r\n",
                          static_cast<long long>(start), static_cast<long long>(start + length));
    } else {
        written = std::snprintf(text, sizeof text, "Range: bytes=%lld-\r\n",
                                static_cast<long long>(start));
    }
    // snprintf returns a negative count on failure; only a positive count is appended.
    if (written > 0) headers_.Append(text, static_cast<std::uint32_t>(written));
}

void CRequestHttx::AddBody(std::string_view text) {
    if (text.empty()) return;
    // Body form 1 puts "xmlinput=" before the first text only, and the reserve covers that prefix
    // plus the first text; later calls append plain text.
    if (bodyForm_ == 1 && body_.Size() == 0) {
        body_.Reserve(static_cast<std::uint32_t>(text.size() + kXmlInput.size()));
        body_.Append(kXmlInput.data(), static_cast<std::uint32_t>(kXmlInput.size()));
    }
    body_.Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::uint32_t CRequestHttx::NextAdaptiveChunk(std::uint64_t bytes, std::uint64_t elapsedMs,
                                              std::uint32_t maxChunk) {
    // The factor scales the round to about one second and is capped at 2; zero elapsed time counts
    // as the cap. For example, 16384 bytes in 250 ms gives min(4, 2) × 16384 = 32768, and in 2000
    // ms it gives 0.5 × 16384 = 8192.
    const double factor = elapsedMs == 0 ? 2.0 : std::min(1000.0 / elapsedMs, 2.0);
    const double candidate = factor * static_cast<double>(bytes);
    const double capped = std::min(candidate, static_cast<double>(maxChunk));
    // Capping in double before the cast keeps the value inside uint32.
    const auto chunk = static_cast<std::uint32_t>(capped);
    // The floor wins even over a smaller maxChunk: 4000 bytes in 1000 ms gives 4000, which is
    // raised to 8192.
    return chunk < kAdaptiveFirstChunk ? kAdaptiveFirstChunk : chunk;
}

}  // namespace NetEx
