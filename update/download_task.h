// One queued download of the update: a package named by the manifest, or the launcher itself.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "update/unpack_limits.h"

struct DownloadTask {
    std::string name;       // package file name from the manifest, or "Launcher.exe"
    std::string url;        // own address; empty: the download path followed by name
    std::string body;       // POST body; empty: GET
    std::uint32_t crc = 0;  // of the whole file
    std::int32_t size = 0;  // of the whole file
    std::int32_t partsReceived = 0;
    std::int32_t rangeStart = 0;   // first byte still to request
    std::int32_t rangeLength = 0;  // bytes still to request
    std::string sha256;         // of the whole file, hex, from a signed manifest; empty: none given
    UnpackLimits unpackLimits;  // a package: what unpacking it may write
};

// The head is the current download.
using DownloadQueue = std::list<DownloadTask>;
