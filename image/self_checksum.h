// The launcher's self-checksum: CRC-32 over the executable with every placeholder block left out,
// so every branded copy of one build has the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Checksum of an executable image held in memory.
std::uint32_t SelfChecksumOfImage(std::string_view image);

struct SelfChecksumResult {
    bool ok = false;
    std::uint32_t checksum = 0;
    int error = 0;  // system error code of the last open attempt when !ok
};

// Checksum of an executable file; opening is tried up to 11 times, 250 ms apart.
SelfChecksumResult SelfChecksumOfFile(const std::string& path);

// Checksum of the running executable.
SelfChecksumResult SelfChecksum();
