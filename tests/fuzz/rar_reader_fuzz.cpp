// Fuzzes the RAR reader (directly and through the archive interface) and CArchiveHelperRar with
// arbitrary archive bytes. Random bytes rarely pass a header CRC, so each input is also tried with
// its header CRCs repaired: that lets the mutations reach the header walk's field parsing, the
// decoder and the data checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/rar_reader.h"
#include "archive_walk.h"
#include "common/crc32.h"
#include "platform/locale.h"

namespace {

std::uint64_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
    }
    return value;
}

void PutLe(std::string& b, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
}

// Reads a vint at pos below end; false when it does not fit.
bool Vint(const std::string& b, std::size_t& pos, std::size_t end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && pos < end; shift += 7) {
        const unsigned char byte = static_cast<unsigned char>(b[pos++]);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// Rewrites the CRC-16 of every RAR 4 block that can be located.
void RepairRar4(std::string& b) {
    std::size_t pos = 7;
    while (b.size() - pos >= 7) {
        const unsigned type = static_cast<unsigned char>(b[pos + 2]);
        const std::uint64_t flags = Le(b, pos + 3, 2);
        const std::uint64_t headSize = Le(b, pos + 5, 2);
        if (headSize < 7 || headSize > b.size() - pos) return;
        PutLe(b, pos, Crc32(0, b.data() + pos + 2, headSize - 2) & 0xFFFF, 2);
        std::uint64_t dataSize = 0;
        if ((type == 0x74 || type == 0x7A) && headSize >= 32) {
            dataSize = Le(b, pos + 7, 4);
            if ((flags & 0x100) && headSize >= 40) dataSize |= Le(b, pos + 32, 4) << 32;
        } else if ((flags & 0x8000) && headSize >= 11) {
            dataSize = Le(b, pos + 7, 4);
        }
        if (type == 0x7B || dataSize > b.size() - pos - headSize) return;
        pos += headSize + dataSize;
    }
}

// Rewrites the CRC-32 of every RAR 5 header that can be located.
void RepairRar5(std::string& b) {
    std::size_t pos = 8;
    while (b.size() - pos >= 5) {
        std::size_t at = pos + 4;
        std::uint64_t headerSize = 0;
        if (!Vint(b, at, b.size(), headerSize) || headerSize == 0 || headerSize > b.size() - at) {
            return;
        }
        const std::size_t headerEnd = at + headerSize;
        PutLe(b, pos, Crc32(0, b.data() + pos + 4, headerEnd - pos - 4), 4);
        std::uint64_t type = 0, flags = 0, extra = 0, dataSize = 0;
        if (!Vint(b, at, headerEnd, type) || !Vint(b, at, headerEnd, flags)) return;
        if ((flags & 1) && !Vint(b, at, headerEnd, extra)) return;
        if ((flags & 2) && !Vint(b, at, headerEnd, dataSize)) return;
        if (type == 5 || dataSize > b.size() - headerEnd) return;
        pos = headerEnd + dataSize;
    }
}

void Exercise(const std::string& bytes) {
    CRarReader reader;
    if (reader.Open(bytes.data(), bytes.size())) {
        std::string first;
        for (std::size_t i = 0; i <= reader.EntryCount(); ++i) {
            if (!reader.NextEntry() || reader.Name().empty()) break;
            if (first.empty()) first = reader.Name();
            if (reader.IsFolder() != (reader.Name().back() == '\\')) __builtin_trap();
            if (i % 3 == 2) continue;  // left unread: the next header skips its data
            std::string data;
            if (i % 3 == 0 && reader.Extract(data) && data.size() != reader.Size()) {
                __builtin_trap();
            }
            if (i % 3 == 1) reader.Extract([](const void*, std::size_t) { return true; });
        }
        std::string data;
        reader.Find(first, data);
    }
    CArchiveHelperRar helper;
    helper.Load(bytes.data(), bytes.size());
    fuzzwalk::WalkArchive(ArchiveFormat::Rar, bytes.data(), bytes.size(), UINT64_MAX);
}

}  // namespace

// Names come out in UTF-8, as in the programs that read archives.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::UseUtf8CharacterTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    Exercise(raw);
    std::string repaired = raw;
    if (size >= 8 && std::memcmp(data, "Rar!\x1A\x07\x01\x00", 8) == 0) {
        RepairRar5(repaired);
    } else if (size >= 7 && std::memcmp(data, "Rar!\x1A\x07\x00", 7) == 0) {
        RepairRar4(repaired);
    }
    if (repaired != raw) Exercise(repaired);
    return 0;
}
