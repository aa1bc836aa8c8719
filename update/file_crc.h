// CRC-32 and size of a whole file, read in large blocks so any file size needs only one block of
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Large enough that the CRC routine, not the read calls, sets the pace.
inline constexpr std::size_t kFileCrcBlockSize = 2u << 20;

// Reads the file at the POSIX path from start to end and gives its size and its standard CRC-32
// (the value zlib's crc32 gives; 0 for an empty file). On failure (missing file, folder, FIFO or
// other special file, a symbolic link, which is never followed: ELOOP; read error) returns false
// at once, leaves size and crc unchanged and, when error is given, stores the errno.
// Safe to call from any thread; it keeps no state.
bool FileCrc32(const std::string& path, std::uint64_t& size, std::uint32_t& crc,
               int* error = nullptr);
