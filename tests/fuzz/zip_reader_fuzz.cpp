// Fuzzes the ZIP reader with arbitrary archives: the end record search, Zip64 records and extra
// fields, directory parsing, the name map, local headers, stored copies, whole and streamed raw
// inflate and the CRC-32 check, and the same bytes walked through the archive interface. The
// input is viewed in place, so any read past its end shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/mem_read_stream.h"
#include "archive/zip_file.h"
#include "archive_walk.h"
#include "common/crc32.h"

namespace {

// Entries larger than this are located but not inflated, to keep each run small.
constexpr std::uint32_t kMaxExtract = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzwalk::WalkArchive(ArchiveFormat::Zip, data, size, kMaxExtract);
    CSimpleMemReadStream stream;
    stream.View(data, size);
    CZipFile zip;
    if (zip.Open(&stream) != kZipOk) {
        if (zip.IsOpen() || zip.EntryCount() != 0 || zip.Error().empty()) __builtin_trap();
        return 0;
    }
    // The same archive with every deflate entry streamed.
    CZipFile streaming(0);
    if (streaming.Open(&stream) != kZipOk || streaming.EntryCount() != zip.EntryCount()) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < zip.EntryCount(); ++i) {
        std::string name;
        std::uint64_t entrySize = 0;
        if (zip.GetEntryName(i, name) != kZipOk || zip.GetEntrySize(i, entrySize) != kZipOk) {
            __builtin_trap();
        }
        std::size_t found = 0;
        std::string foundName;
        if (zip.FindEntry(name, found) != kZipOk || zip.GetEntryName(found, foundName) != kZipOk ||
            foundName != name) {
            __builtin_trap();
        }
        ZipEntryData entry;
        const ZipResult located = zip.LocateEntry(i, entry);
        if (located != kZipOk) {
            if (zip.Error().empty()) __builtin_trap();  // every refusal has a reason
            continue;
        }
        // Located data lies inside the input.
        if (entry.data < data || entry.compressedSize > size - (entry.data - data))
            __builtin_trap();
        if (entrySize > kMaxExtract) continue;
        std::vector<std::uint8_t> out(entrySize + 1);
        const ZipResult extracted = zip.Extract(i, out.data(), entrySize);
        // A stored entry extracts to exactly the bytes it was located at, unless they do not
        // match the CRC-32.
        if (entry.method == kZipMethodStored) {
            const bool intact = Crc32(0, entry.data, entrySize) == entry.crc;
            if (extracted != (intact ? kZipOk : kZipBadCrc) ||
                (intact && entrySize != 0 && std::memcmp(out.data(), entry.data, entrySize) != 0)) {
                __builtin_trap();
            }
        }
        // Extracting to a sink, in one piece or streamed through zlib, gives the same bytes.
        // (The two inflaters may disagree about some malformed streams, so only successes are
        // compared.)
        for (CZipFile* reader : {&zip, &streaming}) {
            std::vector<std::uint8_t> sunk;
            const ZipResult result = reader->ExtractTo(i, [&](const void* chunk, std::size_t n) {
                const auto* bytes = static_cast<const std::uint8_t*>(chunk);
                sunk.insert(sunk.end(), bytes, bytes + n);
                return true;
            });
            if (entry.method == kZipMethodStored && result != extracted) __builtin_trap();
            if (result == kZipOk && extracted == kZipOk &&
                (sunk.size() != entrySize ||
                 (entrySize != 0 && std::memcmp(sunk.data(), out.data(), entrySize) != 0))) {
                __builtin_trap();
            }
        }
    }
    std::size_t index = 0;
    zip.FindEntry(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8), index);
    return 0;
}
