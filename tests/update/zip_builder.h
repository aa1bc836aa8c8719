// Test helper: builds small ZIP archives in memory (stored, raw deflate, or any other method
// number with the bytes stored as they are), with an optional archive comment.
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
};

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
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

inline std::string BuildZip(const std::vector<Member>& members, const std::string& comment = "") {
    std::string archive;
    std::string directory;
    for (const Member& m : members) {
        const std::string stored = m.method == 8 ? RawDeflate(m.data) : m.data;
        const std::uint32_t crc = Crc32(0, m.data.data(), m.data.size());
        const auto offset = static_cast<std::uint32_t>(archive.size());
        Put32(archive, 0x04034b50);
        Put16(archive, 20);  // version needed
        Put16(archive, 0);   // flags
        Put16(archive, m.method);
        Put32(archive, 0);  // time, date
        Put32(archive, crc);
        Put32(archive, static_cast<std::uint32_t>(stored.size()));
        Put32(archive, static_cast<std::uint32_t>(m.data.size()));
        Put16(archive, static_cast<std::uint32_t>(m.name.size()));
        Put16(archive, 0);  // extra length
        archive += m.name;
        archive += stored;

        Put32(directory, 0x02014b50);
        Put16(directory, 20);  // version made by
        Put16(directory, 20);  // version needed
        Put16(directory, 0);
        Put16(directory, m.method);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, static_cast<std::uint32_t>(stored.size()));
        Put32(directory, static_cast<std::uint32_t>(m.data.size()));
        Put16(directory, static_cast<std::uint32_t>(m.name.size()));
        Put16(directory, 0);  // extra
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, offset);
        directory += m.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, static_cast<std::uint32_t>(members.size()));
    Put16(archive, static_cast<std::uint32_t>(members.size()));
    Put32(archive, static_cast<std::uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, static_cast<std::uint32_t>(comment.size()));
    archive += comment;
    return archive;
}

}  // namespace ziptest
