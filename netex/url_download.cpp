/*
 * Fetches one document with libcurl's easy interface and saves it to a file. DownloadUrlToFile
 * first sets up libcurl once per process, then builds an easy handle and a header list, each owned
 * by a unique_ptr so every early return frees them. The body is collected in memory by OnBody into
 * a Sink capped at maxBytes. Only after the whole transfer succeeded with a 2xx status is the body
 * handed to WriteWholeFile, so a failed or refused download never touches the file.
 */
#include "netex/url_download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "netex/net_errors.h"
#include "platform/fs.h"

namespace NetEx {

namespace {

// Passed as CURLOPT_MAXREDIRS; an eleventh redirect ends the transfer with an error.
constexpr long kMaxRedirects = 10;

// curl_global_init must run before any easy handle is made; call_once makes concurrent first
// callers wait for the single run.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body gathered so far; tooLarge records that OnBody stopped the transfer because of maxBytes.
struct Sink {
    std::string body;
    std::uint32_t maxBytes = 0;
    bool tooLarge = false;
};

// Returning fewer bytes than were offered makes libcurl abort. With maxBytes 1000 and 900 bytes
// held, a 200-byte chunk gives 1100 > 1000 and is refused, while a body of exactly 1000 bytes is
// accepted.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t length = size * count;
    if (sink.body.size() + length > sink.maxBytes) {
        sink.tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink.body.append(data, length);
    return length;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CUrlDownloadResult DownloadUrlToFile(std::string_view url, const std::string& path,
                                     std::int32_t timeoutMs, std::uint32_t maxBytes) {
    CUrlDownloadResult result;
    InitCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.error = kErrorNotEnoughMemory;
        return result;
    }
    // A fresh answer from the server, whatever caches stand on the way.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    // The second header is added only when the first succeeded; otherwise headers stays null and
    // the check below reports a lack of memory.
    headers = headers != nullptr ? curl_slist_append(headers, "Pragma: no-cache") : nullptr;
    std::unique_ptr<curl_slist, ListDeleter> headerList(headers);
    if (!headerList) {
        result.error = kErrorNotEnoughMemory;
        return result;
    }
    // CURLOPT_URL needs a NUL-terminated string, which a string_view does not promise.
    const std::string target(url);
    Sink sink;
    sink.maxBytes = maxBytes;
    CURL* handle = easy.get();
    // Any of these options being refused, whether for the URL or the protocol lists, is reported
    // as an invalid URL before anything is sent.
    if (curl_easy_setopt(handle, CURLOPT_URL, target.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        result.error = kErrorInternetInvalidUrl;
        return result;
    }
    // Keeps libcurl from using signals for its timeouts, which matters when it runs off the main
    // thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Verifies the certificate chain and requires the certificate name to match the host (level
    // 2).
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    // A zero or negative timeoutMs leaves libcurl's default of no time limit.
    if (timeoutMs > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    // Blocks the calling thread until the transfer ends.
    const CURLcode code = curl_easy_perform(handle);
    // Read even after a failure; status stays 0 when no response arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    result.tooLarge = sink.tooLarge;
    if (code != CURLE_OK) {
        long verifyResult = 0;
        // Only a certificate failure carries a verification result worth handing to MapCurlResult;
        // otherwise it stays 0.
        if (code == CURLE_PEER_FAILED_VERIFICATION) {
            curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        }
        result.error = MapCurlResult(code, verifyResult);
        return result;
    }
    // A completed transfer with, for example, status 404 returns with error 0 and written false,
    // so ok() is false.
    if (result.status < 200 || result.status > 299) return result;
    result.written = platform::WriteWholeFile(path, sink.body);
    return result;
}

}  // namespace NetEx
