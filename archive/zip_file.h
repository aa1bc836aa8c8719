// CZipFile: the reader of ZIP packages (stored and deflate entries) over a memory read stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/mem_read_stream.h"

using ZipResult = std::uint32_t;

constexpr ZipResult kZipOk = 0;
constexpr ZipResult kZipNoEndOfDirectory = 0x800400C9;  // no end-of-central-directory record
constexpr ZipResult kZipBadData = 0x800400CA;     // damaged structure, short read, bad deflate data
constexpr ZipResult kZipBadCrc = 0x800400CB;      // the entry's bytes do not match its CRC-32
constexpr ZipResult kZipBadMethod = 0x800400CC;   // compression other than stored or deflate
constexpr ZipResult kZipNotOpen = 0x800400CD;     // no archive open
constexpr ZipResult kZipAborted = 0x80004004;     // E_ABORT: the sink refused a chunk
constexpr ZipResult kZipInvalidArg = 0x80070057;  // E_INVALIDARG: bad index or no stream
constexpr ZipResult kZipNullPointer = 0x80004003;  // E_POINTER: no output buffer
constexpr ZipResult kZipOutOfMemory = 0x8007000E;  // E_OUTOFMEMORY

constexpr std::uint16_t kZipMethodStored = 0;
constexpr std::uint16_t kZipMethodDeflate = 8;

// Where one entry's data lies in the archive. Sizes and CRC-32 are the central directory's
// (a streaming writer leaves them out of the local header); the local header gives the start.
struct ZipEntryData {
    std::uint16_t method = 0;
    const std::uint8_t* data = nullptr;  // in the stream's bytes
    std::size_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
};

// Receives an entry's bytes in order, a chunk at a time; false stops the extraction.
using ZipSink = std::function<bool(const void* data, std::size_t size)>;

// Owns the entry table of the open archive (names with '\' separators, sizes, CRC-32s, local
// header offsets, a name-to-index map), the reason of the last refusal and the decompressors;
// reads the bytes through a stream it does not own, which must outlive the open archive. Not
// thread-safe: used by the one thread that unpacks the archive.
//
// Takes what common writers produce: an archive comment (the end record is looked for in the
// last 64 KiB + 22 bytes; zero bytes of block padding may follow it), entries with data
// descriptors (sizes and CRC-32 come from the central directory), and Zip64 (the Zip64 end
// record and the Zip64 extra field of an entry). A leading "./" of a name is dropped, and an
// entry naming the archive's own folder ("./") is left out. Names are otherwise kept whole at any
// length, as the 8-bit text the archive stores. Encrypted entries are refused; the archive must
// start at offset 0 of the stream (no self-extractor in front) and lie on one disk.
class CZipFile {
public:
    // Deflate entries up to this size are inflated in one piece (faster); larger ones are
    // streamed through a buffer of kChunkSize.
    static constexpr std::uint64_t kWholeInflateLimit = 64u << 20;
    static constexpr std::size_t kChunkSize = 1u << 20;

    explicit CZipFile(std::uint64_t wholeInflateLimit = kWholeInflateLimit);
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
    ZipResult GetEntrySize(std::size_t index, std::uint64_t& uncompressedSize) const;
    // The permission bits of an entry made on a Unix host; 0 for other hosts (or no entry).
    std::uint32_t GetEntryUnixMode(std::size_t index) const;
    // The index of the entry with exactly this name (the first one when names repeat);
    // kZipInvalidArg when there is none.
    ZipResult FindEntry(std::string_view name, std::size_t& index) const;

    // Reads the entry's local header and says where its data lies. Refused: a method other than
    // stored or deflate, an encrypted entry, a local header that contradicts the central
    // directory, data outside the archive's entry area, a stored entry whose two sizes differ and
    // a deflate entry claiming more than deflate can produce from its data.
    ZipResult LocateEntry(std::size_t index, ZipEntryData& out) const;
    // Writes the entry's uncompressed bytes to buffer, which must hold at least its uncompressed
    // size. Deflate data must produce exactly that size; the bytes must match the CRC-32.
    ZipResult Extract(std::size_t index, void* buffer, std::size_t bufferSize);
    // Hands the entry's uncompressed bytes to sink in chunks of at most kChunkSize, with the
    // checks of Extract. Memory stays bounded whatever the entry's size: deflate entries up to
    // the whole-inflate limit are inflated in one piece, larger ones streamed. On kZipBadCrc and
    // kZipBadData the sink has already had bytes that must not be used; kZipAborted when the sink
    // returned false.
    ZipResult ExtractTo(std::size_t index, const ZipSink& sink);

    // Why the last call refused the archive or an entry (empty after a success).
    const std::string& Error() const { return error_; }

private:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
        std::uint32_t unixMode = 0;  // permission bits of an entry made on Unix; 0 otherwise
    };

    ZipResult ReadDirectory();
    ZipResult FindEndRecord(std::size_t& at);
    // Reads the central directory entry at the stream's position; ownFolder when it names the
    // archive's own folder.
    ZipResult ReadEntry(std::uint64_t directoryEnd, Entry& entry, bool& ownFolder);
    // Inflates into buffer, which holds exactly the uncompressed size.
    ZipResult InflateWhole(const ZipEntryData& entry, void* buffer);
    // Inflates through a chunk buffer into sink, continuing crc over the bytes.
    ZipResult InflateStreamed(const ZipEntryData& entry, const ZipSink& sink, std::uint32_t& crc);
    // Sets the reason of a refusal.
    ZipResult Refuse(ZipResult result, std::string reason) const;

    const std::uint64_t wholeInflateLimit_;
    CSimpleMemReadStream* stream_ = nullptr;
    std::uint64_t entryAreaEnd_ = 0;  // where the central directory starts
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    mutable std::string error_;
    struct libdeflate_decompressor* decompressor_ = nullptr;
};
