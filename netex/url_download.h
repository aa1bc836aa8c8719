// DownloadUrlToFile: a synchronous fetch of one small document into a file, for callers that
// need a file on disk before they go on (the server list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace NetEx {

// What a synchronous download came to.
struct CUrlDownloadResult {
    std::int32_t error = 0;  // WinInet number of a transfer failure (MapCurlResult), else 0
    long status = 0;         // HTTP status of the last response; 0 when none came
    bool tooLarge = false;   // the body passed maxBytes
    bool written = false;    // the file holds the body
    bool ok() const { return written; }
};

// Fetches url (http or https only) on the calling thread and, only when the transfer succeeded
// with a 2xx status, writes the body to path (created or truncated); otherwise the file is left
// as it was. Nothing is read from or written to a cache, and the request asks caches on the way
// for a fresh answer. Certificates are verified. Redirects are followed (at most 10, http and
// https only). timeoutMs limits the whole transfer; a body longer than maxBytes is refused.
// The proxy settings of the environment apply. Safe to call from any thread.
CUrlDownloadResult DownloadUrlToFile(std::string_view url, const std::string& path,
                                     std::int32_t timeoutMs, std::uint32_t maxBytes);

}  // namespace NetEx
