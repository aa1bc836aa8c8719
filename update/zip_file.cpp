/*
 * Reads a ZIP archive held in a memory stream. Open parses the central directory once into an
 * entry table and a name index; the name and size queries answer from those tables, while
 * LocateEntry and Extract go back to the stream for each entry's local header and data. Every
 * query first checks that a stream is set, so calls after Close or a failed Open return
 * kZipNotOpen. The deflate decompressor is created on the first deflate extraction and kept across
 * archives until destruction.
 */
#include "update/zip_file.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// Little-endian reads, as ZIP stores its multi-byte fields; the bytes are assembled by shifting,
// so the result does not depend on the host's byte order.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

CZipFile::CZipFile() = default;

CZipFile::~CZipFile() {
    Close();
    // Close leaves the decompressor alone, so a reused CZipFile keeps it; only the destructor
    // frees it.
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

ZipResult CZipFile::Open(CSimpleMemReadStream* stream) {
    Close();
    if (!stream) return kZipInvalidArg;
    stream_ = stream;
    // Starts as out-of-memory because a bad_alloc thrown while filling the tables skips the
    // assignment, and that is then the result returned.
    ZipResult result = kZipOutOfMemory;
    try {
        result = ReadDirectory();
    } catch (const std::bad_alloc&) {
    }
    // A failed read can leave partial tables; Close drops them and the stream, so the object
    // reports itself as not open.
    if (result != kZipOk) Close();
    return result;
}

ZipResult CZipFile::ReadDirectory() {
    CSimpleMemReadStream& in = *stream_;
    std::uint8_t end[kEndOfDirectorySize];
    if (!in.Seek(-static_cast<std::int64_t>(kEndOfDirectorySize),
                 CSimpleMemReadStream::Origin::End) ||
        !in.Read(end, sizeof end)) {
        return kZipBadData;
    }
    if (U32(end) != kEndOfDirectorySignature) return kZipNoEndOfDirectory;
    const std::uint16_t count = U16(end + 10);
    const std::uint32_t directorySize = U32(end + 12);
    // The directory is taken to end exactly where the end record begins: a 92-byte directory
    // starts 22 + 92 = 114 bytes before the end.
    if (!in.Seek(-static_cast<std::int64_t>(kEndOfDirectorySize) -
                     static_cast<std::int64_t>(directorySize),
                 CSimpleMemReadStream::Origin::End)) {
        return kZipBadData;
    }

    // The count comes from a 16-bit field, so at most 65535 entries are reserved.
    entries_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t header[kDirectoryEntrySize];
        if (!in.Read(header, sizeof header)) return kZipBadData;
        if (U32(header) != kDirectoryEntrySignature) return kZipBadData;
        const std::uint16_t nameLength = U16(header + 28);
        const std::uint16_t extraLength = U16(header + 30);
        const std::uint16_t commentLength = U16(header + 32);
        const std::uint8_t* name = nullptr;
        // name points into the stream's bytes; assign below copies it into the entry.
        if (!in.ReadView(nameLength, name)) return kZipBadData;
        // The extra field and comment are skipped, so the next directory entry follows them.
        if (!in.Seek(std::int64_t{extraLength} + commentLength,
                     CSimpleMemReadStream::Origin::Current)) {
            return kZipBadData;
        }
        Entry entry;
        entry.name.assign(reinterpret_cast<const char*>(name), nameLength);
        // FindEntry compares against these converted names, so callers must pass backslash paths
        // such as dir\file.txt.
        for (char& c : entry.name) {
            if (c == '/') c = '\\';
        }
        entry.uncompressedSize = U32(header + 24);
        entry.localHeaderOffset = U32(header + 42);
        // emplace leaves an existing key untouched, so with repeated names the index keeps the
        // first entry while entries_ holds every one.
        index_.emplace(entry.name, entries_.size());
        entries_.push_back(std::move(entry));
    }
    return kZipOk;
}

void CZipFile::Close() {
    stream_ = nullptr;
    entries_.clear();
    index_.clear();
}

ZipResult CZipFile::GetEntryName(std::size_t index, std::string& name) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    name = entries_[index].name;
    return kZipOk;
}

ZipResult CZipFile::GetEntrySize(std::size_t index, std::uint32_t& uncompressedSize) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    uncompressedSize = entries_[index].uncompressedSize;
    return kZipOk;
}

ZipResult CZipFile::FindEntry(std::string_view name, std::size_t& index) const {
    if (!stream_) return kZipNotOpen;
    const auto it = index_.find(std::string(name));
    if (it == index_.end()) return kZipInvalidArg;
    index = it->second;
    return kZipOk;
}

ZipResult CZipFile::LocateEntry(std::size_t index, ZipEntryData& out) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    const Entry& entry = entries_[index];
    CSimpleMemReadStream& in = *stream_;
    std::uint8_t header[kLocalHeaderSize];
    // The local header's name and extra lengths can differ from the directory's, so they are read
    // again here to find where the data starts.
    if (!in.Seek(entry.localHeaderOffset, CSimpleMemReadStream::Origin::Begin) ||
        !in.Read(header, sizeof header)) {
        return kZipBadData;
    }
    if (U32(header) != kLocalHeaderSignature) return kZipBadData;
    const std::uint16_t method = U16(header + 8);
    if (method != kZipMethodStored && method != kZipMethodDeflate) return kZipBadMethod;
    // The compressed size comes from the local header, the uncompressed size from the central
    // directory.
    const std::uint32_t compressedSize = U32(header + 18);
    const std::uint16_t nameLength = U16(header + 26);
    const std::uint16_t extraLength = U16(header + 28);
    const std::uint8_t* data = nullptr;
    if (!in.Seek(std::int64_t{nameLength} + extraLength, CSimpleMemReadStream::Origin::Current) ||
        !in.ReadView(compressedSize, data)) {
        return kZipBadData;
    }
    // A stored entry is its own data: any other size means the headers are damaged.
    if (method == kZipMethodStored && compressedSize != entry.uncompressedSize) return kZipBadData;
    out.method = method;
    out.data = data;
    out.compressedSize = compressedSize;
    out.uncompressedSize = entry.uncompressedSize;
    return kZipOk;
}

ZipResult CZipFile::Extract(std::size_t index, void* buffer, std::size_t bufferSize) {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    if (!buffer) return kZipNullPointer;
    // Checked before locating, so a too-small buffer fails without touching the stream.
    if (bufferSize < entries_[index].uncompressedSize) return kZipInvalidArg;
    ZipEntryData entry;
    const ZipResult located = LocateEntry(index, entry);
    if (located != kZipOk) return located;
    if (entry.method == kZipMethodStored) {
        // LocateEntry has made the two sizes equal, and the buffer was checked to hold the
        // uncompressed size; an empty entry copies nothing.
        if (entry.compressedSize > 0) std::memcpy(buffer, entry.data, entry.compressedSize);
        return kZipOk;
    }
    // Created lazily, so archives holding only stored entries never allocate it.
    if (!decompressor_) {
        decompressor_ = libdeflate_alloc_decompressor();
        if (!decompressor_) return kZipOutOfMemory;
    }
    // Without an "actual size" out-parameter libdeflate insists on exactly the stated size.
    const libdeflate_result result = libdeflate_deflate_decompress(
        decompressor_, entry.data, entry.compressedSize, buffer, entry.uncompressedSize, nullptr);
    // Any libdeflate failure becomes kZipBadData; kZipOutOfMemory comes only from failing to
    // create the decompressor.
    return result == LIBDEFLATE_SUCCESS ? kZipOk : kZipBadData;
}
