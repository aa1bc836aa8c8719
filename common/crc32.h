// CRC-32 (reflected, polynomial 0xEDB88320) with zlib's chaining convention.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` over the bytes; start with 0 for the standard value of one buffer.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
