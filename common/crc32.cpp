#include "common/crc32.h"

#include <libdeflate.h>

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    // libdeflate, like zlib, answers a null buffer with the initial value 0: a running CRC fed
    // an empty block with a null pointer (archive decoders hand those out between data blocks)
    // would start over.
    if (size == 0) return crc;
    return libdeflate_crc32(crc, data, size);
}
