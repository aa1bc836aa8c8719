// Fuzzes what the update server's replies feed to our own code beyond the HTTP layer: the
// license reply, a manifest's download address and any URL the transport is asked to parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/buffer.h"
#include "core/base_url.h"
#include "netex/url_components.h"
#include "update/downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    CBuffer body;
    body.Append(data, static_cast<std::uint32_t>(size));
    std::string license;
    if (ParseLicenseReply(body, license) && license.empty()) __builtin_trap();

    std::string server, path, reason;
    if (SplitBaseUrl(bytes, server, path, reason)) {
        // What is taken never holds anything that could split a command line.
        if (server.find_first_of(" \t\"\r\n@") != std::string::npos) __builtin_trap();
        // Nothing is lost: the address is the server part and the path ("/" when it had none).
        if (!reason.empty() || (server + path != bytes && !(path == "/" && server == bytes)))
            __builtin_trap();
    }

    CUrlComponents url;
    if (url.Parse(bytes)) {
        url.BuildUrl();
    } else if (url.LastError().empty()) {
        __builtin_trap();
    }
    return 0;
}
