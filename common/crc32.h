// CRC-32 (reflected, polynomial 0xEDB88320) with zlib's chaining convention.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` over the bytes; start with 0 for the standard value of one buffer. An empty
// block leaves `crc` as it is, whatever the pointer (a null one included), so a running CRC
// over blocks may be fed any block a reader hands out.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);
