// CZipFile: the reader of ZIP packages (stored and deflate entries) over a memory read stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/mem_read_stream.h"

using ZipResult = std::uint32_t;

constexpr ZipResult kZipOk = 0;
constexpr ZipResult kZipNoEndOfDirectory = 0x800400C9;  // no end-of-central-directory signature
constexpr ZipResult kZipBadData = 0x800400CA;    // signature mismatch, short read, bad deflate data
constexpr ZipResult kZipBadMethod = 0x800400CC;  // compression other than stored or deflate
constexpr ZipResult kZipNotOpen = 0x800400CD;    // no archive open
constexpr ZipResult kZipInvalidArg = 0x80070057;   // E_INVALIDARG: bad index or no stream
constexpr ZipResult kZipNullPointer = 0x80004003;  // E_POINTER: no output buffer
constexpr ZipResult kZipOutOfMemory = 0x8007000E;  // E_OUTOFMEMORY

constexpr std::uint16_t kZipMethodStored = 0;
constexpr std::uint16_t kZipMethodDeflate = 8;

// Where one entry's data lies in the archive, as its local header describes it.
struct ZipEntryData {
    std::uint16_t method = 0;
    const std::uint8_t* data = nullptr;  // in the stream's bytes
    std::size_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
};

// Owns the entry table of the open archive (names with '\' separators, uncompressed sizes,
// local header offsets, a name-to-index map) and a deflate decompressor; reads the bytes through
// a stream it does not own, which must outlive the open archive. Not thread-safe: used by the
// one thread that unpacks the archive.
//
// The end of the central directory must be the archive's last 22 bytes: an archive comment is
// not supported. Names are kept whole at any length, as the 8-bit text the archive stores.
class CZipFile {
public:
    CZipFile();
    ~CZipFile();
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Reads the central directory of the archive in stream (closing any archive open before).
    // kZipInvalidArg without a stream.
    ZipResult Open(CSimpleMemReadStream* stream);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

    std::size_t EntryCount() const { return entries_.size(); }
    ZipResult GetEntryName(std::size_t index, std::string& name) const;
    ZipResult GetEntrySize(std::size_t index, std::uint32_t& uncompressedSize) const;
    // The index of the entry with exactly this name (the first one when names repeat);
    // kZipInvalidArg when there is none.
    ZipResult FindEntry(std::string_view name, std::size_t& index) const;

    // Reads the entry's local header: method, where its data lies, and both sizes. A stored
    // entry whose two sizes differ is damaged (kZipBadData).
    ZipResult LocateEntry(std::size_t index, ZipEntryData& out) const;
    // Writes the entry's uncompressed bytes to buffer, which must hold at least its uncompressed
    // size. Deflate data must produce exactly that size.
    ZipResult Extract(std::size_t index, void* buffer, std::size_t bufferSize);

private:
    struct Entry {
        std::string name;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t localHeaderOffset = 0;
    };

    ZipResult ReadDirectory();

    CSimpleMemReadStream* stream_ = nullptr;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    struct libdeflate_decompressor* decompressor_ = nullptr;
};
