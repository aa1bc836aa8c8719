// Shared by the archive reader tests: the current entry read into a string, and an edit of the
// RAR writer's fixed RAR 4 layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "common/crc32.h"

namespace archivetest {

// The current entry's bytes, every chunk no larger than the reader promises; false (and data
// empty) when the reader refused them.
inline bool ReadCurrent(ArchiveReader& reader, std::string& data) {
    data.clear();
    const bool ok = reader.Extract([&data](const void* bytes, std::size_t size) {
        EXPECT_LE(size, ArchiveReader::kChunkSize);
        data.append(static_cast<const char*>(bytes), size);
        return true;
    });
    if (!ok) data.clear();
    return ok;
}

// The writer's RAR 4 layout: the main header at 7 (13 bytes), the first file header after it at
// 20. Sets flags in the block at `block` and makes its header CRC right again.
inline void SetRar4Flags(std::string& archive, std::size_t block, std::uint16_t orFlags) {
    archive[block + 3] = static_cast<char>(archive[block + 3] | (orFlags & 0xFF));
    archive[block + 4] = static_cast<char>(archive[block + 4] | (orFlags >> 8));
    const std::size_t size = static_cast<unsigned char>(archive[block + 5]) |
                             static_cast<unsigned char>(archive[block + 6]) << 8;
    const std::uint32_t crc = Crc32(0, archive.data() + block + 2, size - 2);
    archive[block] = static_cast<char>(crc & 0xFF);
    archive[block + 1] = static_cast<char>((crc >> 8) & 0xFF);
}

}  // namespace archivetest
