// Reading a release's source files back while packing them, with a check that each still has
// the size and CRC-32 measured when the release was scanned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace publish {

// Sizes in a manifest are signed 32-bit: the largest file or package that can be published has
// this many bytes (2,147,483,647).
inline constexpr std::uint64_t kMaxPublishedSize = 0x7FFFFFFFu;

// Streams the file at sourcePath in blocks to sink (which returns false to stop with its own
// error). Fails with a reason in error when the file cannot be read, or when its length or
// CRC-32 differ from size and crc (the file changed while the release was being published).
bool CopySourceFile(const std::string& sourcePath, std::uint64_t size, std::uint32_t crc,
                    const std::function<bool(const void*, std::size_t)>& sink, std::string& error);

// "changed while publishing" check for data already in memory.
bool CheckSourceBytes(const std::string& sourcePath, const void* data, std::size_t length,
                      std::uint64_t size, std::uint32_t crc, std::string& error);

}  // namespace publish
