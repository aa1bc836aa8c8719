/*
 * Reads a ZIP archive held in a memory stream and extracts single entries from it, either stored
 * or deflated. Open finds the end-of-central-directory record (and the Zip64 one when its locator
 * precedes it), then reads every central directory entry into entries_ and a name index.
 * LocateEntry checks an entry's method, local header and bounds against the directory and yields a
 * pointer into the stream's bytes, so the stream must outlive the open archive. Extract inflates
 * into a caller's buffer; ExtractTo feeds a sink, inflating whole or streaming with zlib by size,
 * and both compare the CRC-32 at the end. Every refusal leaves its reason in error_ through
 * Refuse.
 */
#include "archive/zip_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/crc32.h"

namespace {

// Signatures that open each ZIP record, compared against the record's first four bytes read
// little-endian.
constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectorySignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
// Fixed parts of each record; names, extra fields and comments follow these and are sized by
// fields inside them.
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kMaxCommentLength = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndOfDirectorySize = 56;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr unsigned kMadeOnUnix = 3;  // "version made by" host of Unix archivers
// A 32-bit size or offset holding this value stands for a 64-bit one kept in the Zip64 extra
// field.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
// Deflate cannot produce more than this many bytes per byte of its data (a 258-byte match in
// two bits).
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// zlib counts its input in 32-bit units.
constexpr std::uint64_t kInflateInputStep = 1u << 30;

// Little-endian reads; the caller must have checked that the bytes lie inside the data.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// Replaces the 32-bit values the Zip64 marker stands for with those of the Zip64 extra field,
// which holds them in this order, each only when its field is marked. False when a marked
// value is missing.
bool ApplyZip64Extra(const std::uint8_t* extra, std::size_t length, std::uint64_t& uncompressed,
                     std::uint64_t& compressed, std::uint64_t& offset) {
    // Marked fields are gathered in the format's fixed order, so the i-th 8-byte value belongs to
    // the i-th marked field: with only compressed and offset marked, the first value goes to
    // compressed and the second to offset.
    std::uint64_t* wanted[3] = {};
    std::size_t count = 0;
    if (uncompressed == kZip64Marker) wanted[count++] = &uncompressed;
    if (compressed == kZip64Marker) wanted[count++] = &compressed;
    if (offset == kZip64Marker) wanted[count++] = &offset;
    if (count == 0) return true;
    // Extra fields are laid out as a 2-byte id, a 2-byte size and that many bytes; at + 4 <=
    // length keeps the header readable and the subtraction below from wrapping.
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint16_t id = U16(extra + at);
        const std::size_t size = U16(extra + at + 2);
        if (size > length - at - 4) return false;
        if (id == kZip64ExtraId) {
            // Values beyond the marked ones in a longer field are ignored.
            if (size < count * 8) return false;
            for (std::size_t i = 0; i < count; ++i) *wanted[i] = U64(extra + at + 4 + i * 8);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// Deleter that lets a unique_ptr run inflateEnd on every way out of InflateStreamed.
struct InflateEnder {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

// Deflated entries up to wholeInflateLimit bytes are inflated in one piece by ExtractTo; larger
// ones are streamed.
CZipFile::CZipFile(std::uint64_t wholeInflateLimit) : wholeInflateLimit_(wholeInflateLimit) {}

// Close does not free the libdeflate decompressor, which is kept across Opens and only freed here.
CZipFile::~CZipFile() {
    Close();
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

// Lets each failure be written as one return statement; const callers can still set error_.
ZipResult CZipFile::Refuse(ZipResult result, std::string reason) const {
    error_ = std::move(reason);
    return result;
}

// A catch of bad_alloc keeps result at kZipOutOfMemory; any failure then closes, so no half-read
// directory stays visible and later calls report kZipNotOpen.
ZipResult CZipFile::Open(CSimpleMemReadStream* stream) {
    Close();
    error_.clear();
    if (!stream) return kZipInvalidArg;
    stream_ = stream;
    ZipResult result = kZipOutOfMemory;
    try {
        result = ReadDirectory();
    } catch (const std::bad_alloc&) {
        error_ = "out of memory for the central directory";
    }
    if (result != kZipOk) Close();
    return result;
}

ZipResult CZipFile::FindEndRecord(std::size_t& at) {
    const std::uint8_t* bytes = stream_->Data();
    const std::size_t length = stream_->Length();
    if (length < kEndOfDirectorySize) {
        return Refuse(kZipBadData, "too short for an end-of-central-directory record");
    }
    // The record is followed by the archive comment, so it starts at most the longest comment
    // before the archive's last 22 bytes; the nearest one whose comment ends the archive counts.
    // Writers that pad their output to whole blocks (bsdtar writing to a pipe) leave zero bytes
    // after the comment: those are allowed too, and nothing else.
    const std::size_t last = length - kEndOfDirectorySize;
    // The search window spans the longest possible comment, so it starts at byte 0 only for
    // archives under 65,557 bytes.
    const std::size_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
    // Scanning backwards, each candidate tests the byte at candidate + 21 and extends the zero run
    // only while it stays contiguous with the end.
    std::size_t zerosFrom = length;  // every byte from here to the end is zero
    // Counts down from last to first inclusive; the post-decrement test avoids wrapping when first
    // is 0.
    for (std::size_t candidate = last + 1; candidate-- > first;) {
        const std::uint8_t* record = bytes + candidate;
        if (zerosFrom == candidate + kEndOfDirectorySize && record[kEndOfDirectorySize - 1] == 0) {
            zerosFrom = candidate + kEndOfDirectorySize - 1;
        }
        if (U32(record) != kEndOfDirectorySignature) continue;
        const std::size_t commentEnd = candidate + kEndOfDirectorySize + U16(record + 20);
        // Example: length 100, a record at 50 with a 10-byte comment ends at 82; it is accepted
        // only when bytes 82 to 99 are all zero.
        if (commentEnd == length || (commentEnd < length && commentEnd >= zerosFrom)) {
            at = candidate;
            return kZipOk;
        }
    }
    return Refuse(kZipNoEndOfDirectory, "no end-of-central-directory record");
}

ZipResult CZipFile::ReadDirectory() {
    std::size_t endAt = 0;
    const ZipResult found = FindEndRecord(endAt);
    if (found != kZipOk) return found;
    const std::uint8_t* bytes = stream_->Data();
    const std::uint8_t* end = bytes + endAt;
    // Total entry count and directory size; the record's stored directory offset is not read, the
    // directory being placed directly before the end record instead.
    std::uint64_t count = U16(end + 10);
    std::uint64_t directorySize = U32(end + 12);
    // The central directory ends where the end record (or the Zip64 end record) begins.
    std::uint64_t directoryEnd = endAt;
    // The Zip64 locator, when present, is the 20 bytes right before the end record; it holds the
    // Zip64 end record's offset at byte 8.
    if (endAt >= kZip64LocatorSize &&
        U32(bytes + endAt - kZip64LocatorSize) == kZip64LocatorSignature) {
        const std::size_t locatorAt = endAt - kZip64LocatorSize;
        const std::uint64_t recordAt = U64(bytes + locatorAt + 8);
        // The whole 56-byte Zip64 end record must end at or before the locator.
        if (recordAt > locatorAt || locatorAt - recordAt < kZip64EndOfDirectorySize) {
            return Refuse(kZipBadData, "the Zip64 end record lies outside the archive");
        }
        const std::uint8_t* record = bytes + recordAt;
        if (U32(record) != kZip64EndOfDirectorySignature) {
            return Refuse(kZipBadData, "no Zip64 end record where its locator points");
        }
        count = U64(record + 32);
        directorySize = U64(record + 40);
        directoryEnd = recordAt;
    }
    if (directorySize > directoryEnd) {
        return Refuse(kZipBadData, "the central directory is larger than the archive");
    }
    // Each entry takes at least 46 bytes, which bounds the reserve below: a 460-byte directory
    // allows at most 10 entries.
    if (count > directorySize / kDirectoryEntrySize) {
        return Refuse(kZipBadData, "more entries announced than the central directory holds");
    }
    // Where the central directory begins; LocateEntry requires local headers and data to lie
    // before it.
    entryAreaEnd_ = directoryEnd - directorySize;
    if (!stream_->Seek(static_cast<std::int64_t>(entryAreaEnd_),
                       CSimpleMemReadStream::Origin::Begin)) {
        return Refuse(kZipBadData, "the central directory lies outside the archive");
    }
    entries_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        Entry entry;
        bool ownFolder = false;
        const ZipResult read = ReadEntry(directoryEnd, entry, ownFolder);
        if (read != kZipOk) {
            // ReadEntry's reason gets the entry's position prefixed.
            error_ = "central directory entry " + std::to_string(i) + ": " + error_;
            return read;
        }
        // The "./" entry is dropped, so indices into entries_ can differ from positions in the
        // directory.
        if (ownFolder) continue;
        // emplace keeps the first index for a repeated name; later duplicates are reachable by
        // index only.
        index_.emplace(entry.name, entries_.size());
        entries_.push_back(std::move(entry));
    }
    return kZipOk;
}

ZipResult CZipFile::ReadEntry(std::uint64_t directoryEnd, Entry& entry, bool& ownFolder) {
    CSimpleMemReadStream& in = *stream_;
    const std::uint8_t* header = nullptr;
    if (!in.ReadView(kDirectoryEntrySize, header)) return Refuse(kZipBadData, "cut short");
    if (U32(header) != kDirectoryEntrySignature) return Refuse(kZipBadData, "no signature");
    const std::uint16_t nameLength = U16(header + 28);
    const std::uint16_t extraLength = U16(header + 30);
    const std::uint16_t commentLength = U16(header + 32);
    const std::uint8_t* name = nullptr;
    const std::uint8_t* extra = nullptr;
    const std::uint8_t* comment = nullptr;
    // The name, extra field and comment follow the fixed part in that order, and all must end
    // within the central directory.
    if (!in.ReadView(nameLength, name) || !in.ReadView(extraLength, extra) ||
        !in.ReadView(commentLength, comment) || in.Position() > directoryEnd) {
        return Refuse(kZipBadData, "runs past the central directory");
    }
    entry.flags = U16(header + 8);
    entry.method = U16(header + 10);
    // Made on Unix (the high byte of "version made by" is 3): the external attributes carry the
    // file's mode in their upper half.
    if ((U16(header + 4) >> 8) == kMadeOnUnix) entry.unixMode = (U32(header + 38) >> 16) & 07777;
    entry.crc = U32(header + 16);
    entry.compressedSize = U32(header + 20);
    entry.uncompressedSize = U32(header + 24);
    entry.localHeaderOffset = U32(header + 42);
    // Until this call any of the three values may still be the Zip64 marker.
    if (!ApplyZip64Extra(extra, extraLength, entry.uncompressedSize, entry.compressedSize,
                         entry.localHeaderOffset)) {
        return Refuse(kZipBadData, "its Zip64 extra field is missing or short");
    }

    std::string_view stored(reinterpret_cast<const char*>(name), nameLength);
    // "./" in front is the archive's folder itself (a writer run on "."); so is "./" alone.
    bool prefixed = false;
    // Repeated prefixes are all removed, so "././a" becomes "a", and ".\" counts like "./".
    while (stored.size() >= 2 && stored[0] == '.' && (stored[1] == '/' || stored[1] == '\\')) {
        stored.remove_prefix(2);
        prefixed = true;
    }
    // Only a name made wholly of such prefixes is the archive's own folder; an empty stored name
    // is kept as an entry.
    ownFolder = prefixed && stored.empty();
    entry.name.assign(stored);
    // Names are otherwise stored as given, with no further checks.
    std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
    return kZipOk;
}

// error_ is left alone so a failed Open can still report why.
void CZipFile::Close() {
    stream_ = nullptr;
    entryAreaEnd_ = 0;
    entries_.clear();
    index_.clear();
}

ZipResult CZipFile::GetEntryName(std::size_t index, std::string& name) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    name = entries_[index].name;
    return kZipOk;
}

// Closed archive, bad index and non-Unix entry all give 0.
std::uint32_t CZipFile::GetEntryUnixMode(std::size_t index) const {
    return stream_ && index < entries_.size() ? entries_[index].unixMode : 0;
}

ZipResult CZipFile::GetEntrySize(std::size_t index, std::uint64_t& uncompressedSize) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    uncompressedSize = entries_[index].uncompressedSize;
    return kZipOk;
}

// Exact, case-sensitive match on the '\' form that ReadEntry stored.
ZipResult CZipFile::FindEntry(std::string_view name, std::size_t& index) const {
    if (!stream_) return kZipNotOpen;
    const auto it = index_.find(std::string(name));
    if (it == index_.end()) return kZipInvalidArg;
    index = it->second;
    return kZipOk;
}

// Checks only the headers and bounds; no entry data is read or inflated here.
ZipResult CZipFile::LocateEntry(std::size_t index, ZipEntryData& out) const {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    error_.clear();
    const Entry& entry = entries_[index];
    if (entry.flags & kEncryptedFlag) return Refuse(kZipBadMethod, "encrypted");
    if (entry.method != kZipMethodStored && entry.method != kZipMethodDeflate) {
        return Refuse(kZipBadMethod, "compression method " + std::to_string(entry.method));
    }
    // The 30-byte local header must fit before the central directory.
    if (entry.localHeaderOffset > entryAreaEnd_ ||
        entryAreaEnd_ - entry.localHeaderOffset < kLocalHeaderSize) {
        return Refuse(kZipBadData, "its local header lies outside the archive's entries");
    }
    const std::uint8_t* header = stream_->Data() + entry.localHeaderOffset;
    if (U32(header) != kLocalHeaderSignature) {
        return Refuse(kZipBadData, "no local header where the central directory points");
    }
    if (U16(header + 8) != entry.method) {
        return Refuse(kZipBadData, "the local header names another compression method");
    }
    // Without a data descriptor the local header states CRC-32 and sizes too (a Zip64 size is
    // marked there and stated in its extra field), and they must agree.
    const std::uint16_t localFlags = U16(header + 6);
    // With the data-descriptor flag in either header, the local CRC and sizes may be zero, so they
    // are compared only when neither sets it.
    if (!((localFlags | entry.flags) & kDataDescriptorFlag)) {
        const std::uint32_t compressed = U32(header + 18);
        const std::uint32_t uncompressed = U32(header + 22);
        if (U32(header + 14) != entry.crc ||
            (compressed != kZip64Marker && compressed != entry.compressedSize) ||
            (uncompressed != kZip64Marker && uncompressed != entry.uncompressedSize)) {
            return Refuse(kZipBadData, "the local header contradicts the central directory");
        }
    }
    // The local header's own name and extra lengths (at 26 and 28) set where data starts, as they
    // may differ from the central ones; 64-bit sums cannot overflow.
    const std::uint64_t dataStart = entry.localHeaderOffset + kLocalHeaderSize +
                                    std::uint64_t{U16(header + 26)} + U16(header + 28);
    // Written with a subtraction so a huge compressed size cannot wrap the sum.
    if (dataStart > entryAreaEnd_ || entry.compressedSize > entryAreaEnd_ - dataStart) {
        return Refuse(kZipBadData, "its data runs past the archive's entries");
    }
    if (entry.method == kZipMethodStored && entry.compressedSize != entry.uncompressedSize) {
        return Refuse(kZipBadData, "a stored entry whose two sizes differ");
    }
    // Example: 1000 compressed bytes allow up to 1,033,031 uncompressed; 1,033,032 divided by 1032
    // is 1001 and is refused.
    if (entry.method == kZipMethodDeflate &&
        entry.uncompressedSize / kMaxDeflateRatio > entry.compressedSize) {
        return Refuse(kZipBadData, "claims more bytes than deflate can make of its data");
    }
    out.method = entry.method;
    out.data = stream_->Data() + dataStart;
    // Fits size_t because it is bounded by entryAreaEnd_, an offset within the data.
    out.compressedSize = static_cast<std::size_t>(entry.compressedSize);
    out.uncompressedSize = entry.uncompressedSize;
    out.crc = entry.crc;
    return kZipOk;
}

ZipResult CZipFile::Extract(std::size_t index, void* buffer, std::size_t bufferSize) {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    if (!buffer) return kZipNullPointer;
    ZipEntryData entry;
    const ZipResult located = LocateEntry(index, entry);
    if (located != kZipOk) return located;
    // Checked before any write; stored copies and InflateWhole write exactly the declared size.
    if (bufferSize < entry.uncompressedSize) return Refuse(kZipInvalidArg, "buffer too small");
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    if (entry.method == kZipMethodStored) {
        if (size > 0) std::memcpy(buffer, entry.data, size);
    } else {
        const ZipResult inflated = InflateWhole(entry, buffer);
        if (inflated != kZipOk) return inflated;
    }
    // The CRC covers the whole output in both methods.
    if (Crc32(0, buffer, size) != entry.crc) return Refuse(kZipBadCrc, "CRC-32 mismatch");
    return kZipOk;
}

ZipResult CZipFile::InflateWhole(const ZipEntryData& entry, void* buffer) {
    // Allocated on first use and reused for later entries and archives.
    if (!decompressor_) {
        decompressor_ = libdeflate_alloc_decompressor();
        if (!decompressor_) return Refuse(kZipOutOfMemory, "out of memory for inflating");
    }
    // Without an "actual size" out-parameter libdeflate insists on exactly the stated size.
    const libdeflate_result result =
        libdeflate_deflate_decompress(decompressor_, entry.data, entry.compressedSize, buffer,
                                      static_cast<std::size_t>(entry.uncompressedSize), nullptr);
    // Output shorter or longer than the stated size fails here too, because no actual size was
    // asked for.
    if (result != LIBDEFLATE_SUCCESS) {
        return Refuse(kZipBadData, "its deflate data is damaged or does not fit its size");
    }
    return kZipOk;
}

ZipResult CZipFile::ExtractTo(std::size_t index, const ZipSink& sink) {
    if (!stream_) return kZipNotOpen;
    if (index >= entries_.size()) return kZipInvalidArg;
    ZipEntryData entry;
    const ZipResult located = LocateEntry(index, entry);
    if (located != kZipOk) return located;

    // CRC-32 is built up chunk by chunk from 0, matching one call over the whole output.
    std::uint32_t crc = 0;
    // Hands size bytes to the sink in pieces of at most kChunkSize, updating the CRC before each
    // call; false once the sink refuses.
    const auto push = [&](const std::uint8_t* data, std::uint64_t size) {
        for (std::uint64_t done = 0; done < size;) {
            const auto chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size - done));
            crc = Crc32(crc, data + done, chunk);
            if (!sink(data + done, chunk)) return false;
            done += chunk;
        }
        return true;
    };
    if (entry.method == kZipMethodStored) {
        if (!push(entry.data, entry.uncompressedSize)) return Refuse(kZipAborted, "stopped");
    } else if (entry.uncompressedSize <= wholeInflateLimit_) {
        // Whole path: the sink sees nothing unless inflation succeeded; max with 1 gives an empty
        // entry a real allocation.
        std::unique_ptr<std::uint8_t[]> whole(new (std::nothrow) std::uint8_t[std::max<std::size_t>(
            static_cast<std::size_t>(entry.uncompressedSize), 1)]);
        if (!whole) return Refuse(kZipOutOfMemory, "out of memory for inflating");
        const ZipResult inflated = InflateWhole(entry, whole.get());
        if (inflated != kZipOk) return inflated;
        if (!push(whole.get(), entry.uncompressedSize)) return Refuse(kZipAborted, "stopped");
    } else {
        // The streamed path may already have fed the sink before failing, so a caller must drop
        // its output on any error.
        const ZipResult inflated = InflateStreamed(entry, sink, crc);
        if (inflated != kZipOk) return inflated;
    }
    // Checked after the last sink call, so the sink has seen all bytes even when the CRC then
    // fails.
    if (crc != entry.crc) return Refuse(kZipBadCrc, "CRC-32 mismatch");
    return kZipOk;
}

ZipResult CZipFile::InflateStreamed(const ZipEntryData& entry, const ZipSink& sink,
                                    std::uint32_t& crc) {
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or trailer, as ZIP stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return Refuse(kZipOutOfMemory, "out of memory for inflating");
    }
    const std::unique_ptr<z_stream, InflateEnder> ender(&stream);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunkSize]);
    if (!chunk) return Refuse(kZipOutOfMemory, "out of memory for inflating");

    const std::uint8_t* input = entry.data;
    std::uint64_t inputLeft = entry.compressedSize;
    std::uint64_t produced = 0;
    for (;;) {
        // avail_in is 32-bit, so input is handed over in steps of at most 2^30 bytes: 3 GiB of
        // compressed data takes three steps.
        if (stream.avail_in == 0 && inputLeft > 0) {
            const std::uint64_t step = std::min(inputLeft, kInflateInputStep);
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = static_cast<uInt>(step);
            input += step;
            inputLeft -= step;
        }
        // Each inflate call gets the whole chunk as fresh output room.
        stream.next_out = chunk.get();
        stream.avail_out = static_cast<uInt>(kChunkSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            // Z_BUF_ERROR: no progress with room for output, so the data ended early.
            return Refuse(kZipBadData, "its deflate data is damaged or cut short");
        }
        const std::size_t got = kChunkSize - stream.avail_out;
        // Refused before the excess reaches the sink; produced never exceeds the declared size, so
        // the subtraction cannot wrap.
        if (got > entry.uncompressedSize - produced) {
            return Refuse(kZipBadData, "its deflate data makes more than its size");
        }
        produced += got;
        if (got > 0) {
            crc = Crc32(crc, chunk.get(), got);
            if (!sink(chunk.get(), got)) return Refuse(kZipAborted, "stopped");
        }
        if (result == Z_STREAM_END) break;
    }
    // A stream that ended before its declared size is damage as well.
    if (produced != entry.uncompressedSize) {
        return Refuse(kZipBadData, "its deflate data makes less than its size");
    }
    return kZipOk;
}
