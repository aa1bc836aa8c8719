// Test helper: builds small ZIP archives in memory (stored, raw deflate, or any other method
// number with the bytes stored as they are), with an optional archive comment, in the layouts of
// a streaming writer (data descriptors) and of Zip64.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crc32.h"

namespace ziptest {

struct Member {
    std::string name;  // as stored ('/' separators; a folder ends with '/')
    std::string data;
    std::uint16_t method = 8;  // 0 stored, 8 deflate, anything else: data kept as it is
    bool wrongCrc = false;     // both headers state a CRC-32 the data does not have
};

struct Layout {
    // Bit 3: the local header leaves CRC-32 and sizes zero; a data descriptor follows the data.
    bool dataDescriptors = false;
    // Sizes and offsets marked 0xFFFFFFFF and given in Zip64 extra fields, a Zip64 end record
    // and its locator, and the classic end record's values marked.
    bool zip64 = false;
};

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::string RawDeflate(const std::string& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) throw std::runtime_error("no compressor");
    std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    const std::size_t n =
        libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    if (n == 0) throw std::runtime_error("deflate failed");
    out.resize(n);
    return out;
}

inline std::string BuildZip(const std::vector<Member>& members, const std::string& comment = "",
                            Layout layout = {}) {
    constexpr std::uint32_t kMarked = 0xFFFFFFFF;
    const std::uint16_t flags = layout.dataDescriptors ? 0x0008 : 0;
    const std::uint16_t version = layout.zip64 ? 45 : 20;
    std::string archive;
    std::string directory;
    for (const Member& m : members) {
        const std::string stored = m.method == 8 ? RawDeflate(m.data) : m.data;
        const std::uint32_t crc = Crc32(0, m.data.data(), m.data.size()) ^ (m.wrongCrc ? 1 : 0);
        const auto size = static_cast<std::uint32_t>(m.data.size());
        const auto compressed = static_cast<std::uint32_t>(stored.size());
        const auto offset = static_cast<std::uint32_t>(archive.size());
        std::string localExtra;
        if (layout.zip64) {
            Put16(localExtra, 0x0001);
            Put16(localExtra, 16);
            Put64(localExtra, layout.dataDescriptors ? 0 : size);
            Put64(localExtra, layout.dataDescriptors ? 0 : compressed);
        }
        Put32(archive, 0x04034b50);
        Put16(archive, version);
        Put16(archive, flags);
        Put16(archive, m.method);
        Put32(archive, 0);  // time, date
        Put32(archive, layout.dataDescriptors ? 0 : crc);
        Put32(archive, layout.zip64 ? kMarked : layout.dataDescriptors ? 0 : compressed);
        Put32(archive, layout.zip64 ? kMarked : layout.dataDescriptors ? 0 : size);
        Put16(archive, static_cast<std::uint32_t>(m.name.size()));
        Put16(archive, static_cast<std::uint32_t>(localExtra.size()));
        archive += m.name;
        archive += localExtra;
        archive += stored;
        if (layout.dataDescriptors) {
            Put32(archive, 0x08074b50);
            Put32(archive, crc);
            if (layout.zip64) {
                Put64(archive, compressed);
                Put64(archive, size);
            } else {
                Put32(archive, compressed);
                Put32(archive, size);
            }
        }

        std::string centralExtra;
        if (layout.zip64) {
            Put16(centralExtra, 0x0001);
            Put16(centralExtra, 24);
            Put64(centralExtra, size);
            Put64(centralExtra, compressed);
            Put64(centralExtra, offset);
        }
        Put32(directory, 0x02014b50);
        Put16(directory, version);  // version made by
        Put16(directory, version);  // version needed
        Put16(directory, flags);
        Put16(directory, m.method);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, layout.zip64 ? kMarked : compressed);
        Put32(directory, layout.zip64 ? kMarked : size);
        Put16(directory, static_cast<std::uint32_t>(m.name.size()));
        Put16(directory, static_cast<std::uint32_t>(centralExtra.size()));
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, layout.zip64 ? kMarked : offset);
        directory += m.name;
        directory += centralExtra;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    if (layout.zip64) {
        const auto recordOffset = archive.size();
        Put32(archive, 0x06064b50);
        Put64(archive, 44);  // size of the rest of the record
        Put16(archive, 45);
        Put16(archive, 45);
        Put32(archive, 0);  // this disk
        Put32(archive, 0);  // disk of the directory
        Put64(archive, members.size());
        Put64(archive, members.size());
        Put64(archive, directory.size());
        Put64(archive, directoryOffset);
        Put32(archive, 0x07064b50);
        Put32(archive, 0);  // disk of the Zip64 end record
        Put64(archive, recordOffset);
        Put32(archive, 1);  // disks
    }
    const std::uint32_t count = layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(members.size());
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, count);
    Put16(archive, count);
    Put32(archive, layout.zip64 ? kMarked : static_cast<std::uint32_t>(directory.size()));
    Put32(archive, layout.zip64 ? kMarked : directoryOffset);
    Put16(archive, static_cast<std::uint32_t>(comment.size()));
    archive += comment;
    return archive;
}

}  // namespace ziptest
