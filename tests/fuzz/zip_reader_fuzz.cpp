// Fuzzes the ZIP reader with arbitrary archives: directory parsing, the name map, local headers,
// stored copies and raw inflate. The input is viewed in place, so any read past its end shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update/mem_read_stream.h"
#include "update/zip_file.h"

namespace {

// Entries larger than this are located but not inflated, to keep each run small.
constexpr std::uint32_t kMaxExtract = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSimpleMemReadStream stream;
    stream.View(data, size);
    CZipFile zip;
    if (zip.Open(&stream) != kZipOk) {
        if (zip.IsOpen() || zip.EntryCount() != 0) __builtin_trap();
        return 0;
    }
    for (std::size_t i = 0; i < zip.EntryCount(); ++i) {
        std::string name;
        std::uint32_t entrySize = 0;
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
        if (located != kZipOk || entrySize > kMaxExtract) continue;
        std::vector<std::uint8_t> out(entrySize + 1);
        const ZipResult extracted = zip.Extract(i, out.data(), entrySize);
        // A stored entry always extracts, to exactly the bytes it was located at.
        if (entry.method == kZipMethodStored &&
            (extracted != kZipOk || std::memcmp(out.data(), entry.data, entrySize) != 0)) {
            __builtin_trap();
        }
    }
    std::size_t index = 0;
    zip.FindEntry(std::string(reinterpret_cast<const char*>(data), size < 8 ? size : 8), index);
    return 0;
}
