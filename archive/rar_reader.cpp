/*
 * Reads RAR 4 and RAR 5 archives in two passes over the same bytes. Open first walks every header
 * itself (WalkRar4 or WalkRar5), checking header checksums and refusing encrypted, multi-volume,
 * linked and other unsupported content, and records each file header's size, checksums and Unix
 * mode in entries_; only then does it open libarchive's decoder on the bytes. NextEntry pairs the
 * decoder's entries with entries_ by position, and Extract checks the decoded data against the
 * recorded size and checksums. Find rewinds by restarting the decoder, and CArchiveHelperRar uses
 * a CRarReader to load every file into a map by name.
 */
#include "archive/rar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>
#include <utility>

#include "common/blake2sp.h"
#include "common/crc32.h"

namespace {

using EntryInfo = CRarReader::EntryInfo;

constexpr char kRar4Signature[] = "Rar!\x1A\x07\x00";
constexpr char kRar5Signature[] = "Rar!\x1A\x07\x01\x00";
constexpr std::size_t kRar4SignatureSize = 7;
constexpr std::size_t kRar5SignatureSize = 8;
// Largest piece handed to a sink at once, the same value as ArchiveReader::kChunkSize.
constexpr std::size_t kChunk = 1 << 20;
// Larger RAR 5 headers are refused by the decoder as well.
constexpr std::uint64_t kRar5MaxHeader = 2 * 1024 * 1024;

// Example: 122 gives "0x7a"; the do loop writes at least one digit, so 0 gives "0x0".
std::string Hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Lets the walk functions end a check with return Refuse(...), as CRarReader::Fail does for the
// class.
bool Refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

std::string At(std::size_t offset) { return " at offset " + std::to_string(offset); }

// Bounds-checked little-endian and vint reads over [pos, end); a read past end clears ok and
// yields 0, so a parse checks ok once after a group of reads.
class Cursor {
public:
    // Reads stop at end even where data reaches further, which keeps each field group inside its
    // own header.
    Cursor(const unsigned char* data, std::size_t pos, std::size_t end)
        : data_(data), pos_(pos), end_(end) {}

    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    std::size_t Remaining() const { return end_ - pos_; }

    // Example: bytes 34 12 with Le(2) give 0x1234. Once ok is false every read fails, so no read
    // succeeds after an earlier one ran out.
    std::uint64_t Le(int bytes) {
        if (!ok_ || Remaining() < static_cast<std::size_t>(bytes)) return Bad();
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{data_[pos_ + i]} << (8 * i);
        pos_ += bytes;
        return value;
    }
    // 7 bits per byte, low groups first, high bit set on every byte but the last.
    std::uint64_t Vint() {
        std::uint64_t value = 0;
        for (int shift = 0; ok_ && shift < 64; shift += 7) {
            if (Remaining() == 0) break;
            const unsigned char byte = data_[pos_++];
            // The tenth byte may only add bit 63; any of its bits 1 to 6 would need more than 64
            // bits.
            if (shift == 63 && (byte & 0x7E) != 0) break;  // more than 64 bits
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return Bad();
    }
    // Comparing with Remaining before adding keeps pos_ from wrapping on a huge count.
    void Skip(std::uint64_t count) {
        if (!ok_ || Remaining() < count) {
            Bad();
            return;
        }
        pos_ += count;
    }

private:
    std::uint64_t Bad() {
        ok_ = false;
        return 0;
    }

    const unsigned char* data_;
    std::size_t pos_;
    std::size_t end_;
    bool ok_ = true;
};

// The host a RAR file header names when the archive was made on Unix: its attributes are then
// the file's mode.
constexpr std::uint64_t kRar4HostUnix = 3;
constexpr std::uint64_t kRar5HostUnix = 1;

// RAR 4 block types and flags.
enum : unsigned {
    kMarkHead = 0x72,
    kMainHead = 0x73,
    kFileHead = 0x74,
    kCommHead = 0x75,
    kSignHead = 0x79,
    kNewSubHead = 0x7A,
    kEndArcHead = 0x7B,
    kMainVolume = 0x0001,
    kMainPassword = 0x0080,
    kMainFirstVolume = 0x0100,
    kFileSplit = 0x0003,
    kFilePassword = 0x0004,
    kFileSolid = 0x0010,
    kFileLarge = 0x0100,
    kLongBlock = 0x8000,
    kEndNextVolume = 0x0001,
};

// Collects the size and CRC-32 of every file header (type 0x74) in order, checking each block's
// CRC-16 on the way. Older archivers leave out the end block.
bool WalkRar4(const unsigned char* d, std::size_t size, std::vector<EntryInfo>& entries,
              std::string& error) {
    // Blocks start right after the 7-byte signature; each is 7 fixed header bytes (CRC, type,
    // flags, size), the rest of its header, then optional data.
    std::size_t pos = kRar4SignatureSize;
    bool sawMain = false;
    std::uint64_t lastType = 0;
    // The loop ends only at exactly the end of the data: each step moves pos by sizes checked
    // against what remains.
    while (pos != size) {
        Cursor c(d, pos, size);
        const std::uint64_t crc = c.Le(2);
        const std::uint64_t type = c.Le(1);
        const std::uint64_t flags = c.Le(2);
        const std::uint64_t headSize = c.Le(2);
        if (!c.ok()) return Refuse(error, "truncated block header" + At(pos));
        if (headSize < 7) return Refuse(error, "bad block size" + At(pos));
        // From here headSize <= size - pos, which keeps the later size - pos - headSize from
        // wrapping.
        if (headSize > size - pos) return Refuse(error, "truncated block" + At(pos));
        // The stored CRC is the low 16 bits of the CRC-32 of the header after the CRC field
        // itself.
        if ((Crc32(0, d + pos + 2, headSize - 2) & 0xFFFF) != crc) {
            return Refuse(error, "header CRC error" + At(pos));
        }
        // The first block after the signature must be the archive header.
        if (!sawMain && type != kMainHead) {
            return Refuse(error, "no archive header after the signature");
        }
        // h covers the header past its 7 fixed bytes, so a field read past the header fails
        // instead of reading the next block.
        Cursor h(d, pos + 7, pos + headSize);
        std::uint64_t dataSize = 0;
        switch (type) {
            case kMainHead:
                if (sawMain) return Refuse(error, "second archive header" + At(pos));
                sawMain = true;
                if (flags & (kMainVolume | kMainFirstVolume)) {
                    return Refuse(error, "multi-volume archives are not supported");
                }
                if (flags & kMainPassword) {
                    return Refuse(error, "encrypted archives are not supported");
                }
                break;
            case kFileHead:
            case kNewSubHead: {
                // A file header holds 25 bytes of fixed fields before the name: packed and
                // unpacked size, host, data CRC, time, version, method, name length and
                // attributes.
                std::uint64_t packed = h.Le(4);
                std::uint64_t unpacked = h.Le(4);
                const std::uint64_t hostOs = h.Le(1);
                const std::uint64_t fileCrc = h.Le(4);
                h.Skip(4 + 1 + 1);  // time, version, method
                const std::uint64_t nameSize = h.Le(2);
                const std::uint64_t attributes = h.Le(4);
                if (flags & kFileLarge) {
                    // With the large flag two more 4-byte fields give the high halves; packed 0x10
                    // with high half 0x1 gives 0x100000010.
                    packed |= h.Le(4) << 32;
                    unpacked |= h.Le(4) << 32;
                }
                h.Skip(nameSize);
                if (!h.ok()) return Refuse(error, "file header too short" + At(pos));
                if (flags & kFilePassword) {
                    return Refuse(error, "encrypted entries are not supported" + At(pos));
                }
                if (flags & kFileSplit) {
                    return Refuse(error, "multi-volume archives are not supported");
                }
                // The decoder reads only the first file of a solid RAR 4 archive: refused
                // before anything is written rather than halfway.
                if (type == kFileHead && (flags & kFileSolid)) {
                    return Refuse(error, "solid RAR 4 archives are not supported" + At(pos));
                }
                dataSize = packed;
                // A sub block shares the file layout and is skipped by its data size, but only
                // file blocks become entries.
                if (type == kFileHead) {
                    EntryInfo entry;
                    entry.size = unpacked;
                    entry.packedSize = packed;
                    entry.hasCrc = true;
                    entry.crc = static_cast<std::uint32_t>(fileCrc);
                    if (hostOs == kRar4HostUnix) {
                        // The low 12 bits of a Unix host's attributes are kept as the mode: the
                        // permissions plus the set-id and sticky bits.
                        entry.unixMode = static_cast<std::uint32_t>(attributes) & 07777;
                    }
                    entries.push_back(entry);
                }
                break;
            }
            case kEndArcHead:
                if (flags & kEndNextVolume) {
                    return Refuse(error, "multi-volume archives are not supported");
                }
                return true;
            default:
                // Types from the comment block to the signature block are passed over; any other
                // type is refused.
                if (type < kCommHead || type > kSignHead) {
                    return Refuse(error, "unknown block type " + Hex(type) + At(pos));
                }
                // Old comment, authenticity, sub, recovery and signature blocks: skipped.
                if (flags & kLongBlock) {
                    // With the long-block flag the first 4 bytes after the fixed header give the
                    // block's data size; without it the block has no data.
                    dataSize = h.Le(4);
                    if (!h.ok()) return Refuse(error, "block header too short" + At(pos));
                }
                break;
        }
        if (dataSize > size - pos - headSize) {
            return Refuse(error, "truncated data of the block" + At(pos));
        }
        // Example: a block at pos 20 with headSize 40 and dataSize 100 moves pos to 160.
        pos += headSize + dataSize;
        lastType = type;
    }
    // Reached only when the data ends without an end block.
    if (!sawMain) return Refuse(error, "no archive header after the signature");
    // Without an end block the data must end right after a file's data: the decoder fails on
    // an archive that stops after any other block.
    if (lastType != kFileHead) return Refuse(error, "the archive ends without its end block");
    return true;
}

// RAR 5 header types and flags.
enum : std::uint64_t {
    kHead5Main = 1,
    kHead5File = 2,
    kHead5Service = 3,
    kHead5Crypt = 4,
    kHead5End = 5,
    kHeaderExtra = 0x0001,
    kHeaderData = 0x0002,
    kHeaderSplit = 0x0018,
    kArchiveVolume = 0x0001,
    kFileDirectory = 0x0001,
    kFileTime = 0x0002,
    kFileCrc = 0x0004,
    kFileSizeUnknown = 0x0008,
    kExtraEncryption = 0x01,
    kExtraHash = 0x02,
    kExtraRedirection = 0x05,
    kHashBlake2sp = 0,
    kEndNotLast = 0x0001,
};

// What the extra records of a file or service header say about the entry.
struct Rar5Extra {
    bool hasBlake2 = false;
    Blake2sp::Digest blake2{};
    std::uint64_t redirection = 0;  // the link or copy type; 0: a plain entry
};

// Reads the extra records in [start, end) of a file or service header; false for an encrypted
// entry or a record that does not fit. Records of other kinds are skipped.
bool ReadRar5Extra(const unsigned char* d, std::size_t start, std::size_t end, std::size_t pos,
                   Rar5Extra& extra, std::string& error) {
    Cursor e(d, start, end);
    // Each record is a vint size, then that many bytes starting with a vint type.
    while (e.Remaining() > 0) {
        const std::uint64_t recordSize = e.Vint();
        if (!e.ok() || recordSize == 0 || recordSize > e.Remaining()) {
            return Refuse(error, "bad extra record in the header" + At(pos));
        }
        // record is bounded by its size, so a malformed field cannot read into the next record; e
        // moves past it whatever the record holds.
        Cursor record(d, e.pos(), e.pos() + recordSize);
        e.Skip(recordSize);
        switch (record.Vint()) {
            case kExtraEncryption:
                return Refuse(error, "encrypted entries are not supported" + At(pos));
            case kExtraHash: {
                const std::uint64_t hashType = record.Vint();
                if (!record.ok()) return Refuse(error, "bad hash record in the header" + At(pos));
                // A hash of another kind cannot be checked: the entry then needs its CRC-32.
                if (hashType != kHashBlake2sp) break;
                // The digest is read one byte per element; too few bytes clears ok and is refused
                // below.
                for (std::uint8_t& byte : extra.blake2) {
                    byte = static_cast<std::uint8_t>(record.Le(1));
                }
                if (!record.ok()) return Refuse(error, "bad hash record in the header" + At(pos));
                extra.hasBlake2 = true;
                break;
            }
            case kExtraRedirection:
                extra.redirection = record.Vint();
                // A type of 0 would read as a plain entry.
                if (!record.ok() || extra.redirection == 0) {
                    return Refuse(error, "bad link record in the header" + At(pos));
                }
                break;
            default:
                // A record of another type is only checked for a readable type.
                if (!record.ok()) return Refuse(error, "bad extra record in the header" + At(pos));
                break;
        }
    }
    return true;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsUtf8(const unsigned char* text, std::size_t size) {
    // Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9, at least 0x80, so it passes; C0 80 gives 0 and
    // is refused as overlong. Continuation bytes used as leads, and leads F8 to FF, reach the last
    // branch.
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Sequence length, smallest code point it may carry, the lead byte's payload bits.
        std::size_t length = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the name is refused.
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (text[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Why an entry that links to or copies another one is refused: a link could lead out of the
// installation, and the decoder gives a copy's data as nothing.
std::string RedirectionRefusal(std::uint64_t type, std::string name) {
    // The name is shown with '\' separators, as entry names are everywhere else.
    std::replace(name.begin(), name.end(), '/', '\\');
    switch (type) {
        case 1:  // Unix
        case 2:  // Windows
            return "symbolic link entry is not supported: " + name;
        case 3:
            return "junction entry is not supported: " + name;
        case 4:
            return "hard link entry is not supported: " + name;
        case 5:
            return "duplicate-file entry (a reference to another file) is not supported: " + name;
        default:
            return "link entry of unknown type " + std::to_string(type) +
                   " is not supported: " + name;
    }
}

// Collects the size and data checksum (CRC-32, BLAKE2sp or both) of every file header (type 2)
// in order, checking each header's CRC-32 on the way. The end-of-archive header is required.
bool WalkRar5(const unsigned char* d, std::size_t size, std::vector<EntryInfo>& entries,
              std::string& error) {
    // Headers start after the 8-byte signature. Each is a 4-byte CRC-32, a vint size, that many
    // header bytes, then the optional data.
    std::size_t pos = kRar5SignatureSize;
    bool sawMain = false;
    for (;;) {
        // Reaching the end of the bytes before the end header refuses the archive.
        if (pos == size) return Refuse(error, "the archive ends without its end header");
        Cursor c(d, pos, size);
        const std::uint64_t crc = c.Le(4);
        const std::uint64_t headerSize = c.Vint();
        if (!c.ok()) return Refuse(error, "truncated header" + At(pos));
        if (headerSize == 0 || headerSize > kRar5MaxHeader) {
            return Refuse(error, "bad header size" + At(pos));
        }
        if (headerSize > c.Remaining()) return Refuse(error, "truncated header" + At(pos));
        const std::size_t headerEnd = c.pos() + headerSize;
        // The CRC covers the size vint and the header: everything after the 4-byte CRC up to
        // headerEnd.
        if (Crc32(0, d + pos + 4, headerEnd - pos - 4) != crc) {
            return Refuse(error, "header CRC error" + At(pos));
        }
        Cursor h(d, c.pos(), headerEnd);
        const std::uint64_t type = h.Vint();
        const std::uint64_t flags = h.Vint();
        // The extra and data sizes are present only with their flags; missing ones count as 0.
        const std::uint64_t extraSize = (flags & kHeaderExtra) ? h.Vint() : 0;
        const std::uint64_t dataSize = (flags & kHeaderData) ? h.Vint() : 0;
        if (!h.ok() || extraSize > h.Remaining()) {
            return Refuse(error, "malformed header" + At(pos));
        }
        // The extra area is the last extraSize bytes of the header; fields stops where it begins.
        const std::size_t extraStart = headerEnd - extraSize;
        Cursor fields(d, h.pos(), extraStart);
        if (flags & kHeaderSplit) return Refuse(error, "multi-volume archives are not supported");
        if (!sawMain && type != kHead5Main) {
            return Refuse(error, "no main header after the signature");
        }
        switch (type) {
            case kHead5Main:
                if (sawMain) return Refuse(error, "second main header" + At(pos));
                sawMain = true;
                // A failed read gives 0 and passes this test; the ok check after it then refuses
                // the header.
                if (fields.Vint() & kArchiveVolume) {
                    return Refuse(error, "multi-volume archives are not supported");
                }
                if (!fields.ok()) return Refuse(error, "malformed main header" + At(pos));
                break;
            case kHead5File:
            case kHead5Service: {
                const std::uint64_t fileFlags = fields.Vint();
                const std::uint64_t unpacked = fields.Vint();
                const std::uint64_t attributes = fields.Vint();
                // The 4-byte modification time, when present, is not needed.
                if (fileFlags & kFileTime) fields.Skip(4);
                const std::uint64_t fileCrc = (fileFlags & kFileCrc) ? fields.Le(4) : 0;
                fields.Vint();  // compression
                const std::uint64_t hostOs = fields.Vint();
                const std::uint64_t nameSize = fields.Vint();
                const std::size_t nameAt = fields.pos();
                fields.Skip(nameSize);
                if (!fields.ok()) return Refuse(error, "malformed file header" + At(pos));
                Rar5Extra extra;
                // Extra records are read for service headers too, so an encrypted service header
                // is also refused.
                if (!ReadRar5Extra(d, extraStart, headerEnd, pos, extra, error)) return false;
                // A service header's data is skipped below; only file headers become entries.
                if (type != kHead5File) break;
                // RAR 5 names are UTF-8. The decoder's conversion of any other name may end
                // the whole process (see NextEntry), so it never gets to see one.
                if (!IsUtf8(d + nameAt, static_cast<std::size_t>(nameSize))) {
                    return Refuse(error, "entry name is not valid UTF-8" + At(pos));
                }
                if (extra.redirection != 0) {
                    return Refuse(error, RedirectionRefusal(
                                             extra.redirection,
                                             std::string(reinterpret_cast<const char*>(d + nameAt),
                                                         static_cast<std::size_t>(nameSize))));
                }
                if (fileFlags & kFileSizeUnknown) {
                    return Refuse(error, "entry of unknown size" + At(pos));
                }
                // Folders carry no data and need no checksum.
                if (!(fileFlags & kFileDirectory) && !(fileFlags & kFileCrc) && !extra.hasBlake2) {
                    return Refuse(error, "entry without a CRC-32 or BLAKE2sp hash" + At(pos));
                }
                EntryInfo entry;
                entry.size = unpacked;
                // The header's data size is the entry's packed size.
                entry.packedSize = dataSize;
                entry.hasCrc = (fileFlags & kFileCrc) != 0;
                entry.crc = static_cast<std::uint32_t>(fileCrc);
                entry.hasBlake2 = extra.hasBlake2;
                entry.blake2 = extra.blake2;
                if (hostOs == kRar5HostUnix) {
                    entry.unixMode = static_cast<std::uint32_t>(attributes) & 07777;
                }
                entries.push_back(entry);
                break;
            }
            case kHead5Crypt:
                return Refuse(error, "encrypted archives are not supported");
            case kHead5End:
                if (fields.Vint() & kEndNotLast) {
                    return Refuse(error, "multi-volume archives are not supported");
                }
                // Nothing after the end header is examined.
                return true;
            default:
                return Refuse(error, "unknown header type " + Hex(type) + At(pos));
        }
        // headerEnd <= size by the earlier checks, so this subtraction cannot wrap.
        if (dataSize > size - headerEnd) {
            return Refuse(error, "truncated data of the header" + At(pos));
        }
        pos = headerEnd + dataSize;
    }
}

}  // namespace

CRarReader::CRarReader() = default;

CRarReader::~CRarReader() { Close(); }

// Headers are walked into a local list, so a refused archive leaves the reader closed with no
// entries. The bytes are kept by pointer, not copied.
bool CRarReader::Open(const void* data, std::size_t size) {
    Close();
    error_.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<EntryInfo> entries;
    std::string error;
    bool walked;
    // The two signatures differ in their seventh byte, so at most one branch can match.
    if (bytes && size >= kRar5SignatureSize &&
        std::memcmp(bytes, kRar5Signature, kRar5SignatureSize) == 0) {
        walked = WalkRar5(bytes, size, entries, error);
    } else if (bytes && size >= kRar4SignatureSize &&
               std::memcmp(bytes, kRar4Signature, kRar4SignatureSize) == 0) {
        walked = WalkRar4(bytes, size, entries, error);
    } else {
        return Fail("not a RAR archive");
    }
    if (!walked) return Fail(std::move(error));
    data_ = bytes;
    size_ = size;
    entries_ = std::move(entries);
    // The decoder is opened only after the walk accepted every header.
    if (!StartDecoder()) {
        Close();
        return false;
    }
    return true;
}

// error_ is kept, so a failed Open still says why after closing.
void CRarReader::Close() {
    StopDecoder();
    data_ = nullptr;
    size_ = 0;
    entries_.clear();
}

std::size_t CRarReader::EntryCount() const { return entries_.size(); }

// The decoder reads the same bytes in place and is set up for the two RAR formats only.
bool CRarReader::StartDecoder() {
    archive_ = archive_read_new();
    if (!archive_) return Fail("out of memory");
    if (archive_read_support_format_rar(archive_) != ARCHIVE_OK ||
        archive_read_support_format_rar5(archive_) != ARCHIVE_OK ||
        archive_read_open_memory(archive_, data_, size_) != ARCHIVE_OK) {
        // The message is taken before the decoder is freed, while DecoderError can still ask it.
        Fail("cannot read the archive: " + DecoderError());
        archive_read_free(archive_);
        archive_ = nullptr;
        return false;
    }
    return true;
}

// Also rewinds the iteration and clears the broken state, which Find relies on to start over.
void CRarReader::StopDecoder() {
    if (archive_) archive_read_free(archive_);
    archive_ = nullptr;
    nextIndex_ = 0;
    broken_ = false;
    atEnd_ = false;
    ClearEntry();
}

void CRarReader::ClearEntry() {
    haveEntry_ = false;
    extracted_ = false;
    dataRead_ = false;
    name_.clear();
    folder_ = false;
    entry_ = {};
}

bool CRarReader::Fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// Makes every later NextEntry fail with this message; name_ is cleared as well.
bool CRarReader::Broken(std::string message) {
    broken_ = true;
    haveEntry_ = false;
    name_.clear();
    return Fail(std::move(message));
}

std::string CRarReader::DecoderError() const {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    return text ? text : "unknown error";
}

bool CRarReader::NextEntry() {
    if (!archive_) return Fail("no archive open");
    // After a failure nothing more is read, and error_ keeps the first reason.
    if (broken_) return false;
    // The decoder's own skip over data left unread can hand out blocks of a window buffer it
    // has since reallocated (seen with a solid entry whose dictionary outgrows the one before),
    // so the rest of the current entry is read here instead.
    if (haveEntry_ && !folder_ && !dataRead_) {
        for (;;) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            const int result = archive_read_data_block(archive_, &block, &length, &offset);
            if (result == ARCHIVE_EOF) break;
            if (result != ARCHIVE_OK) {
                return Broken("damaged entry " + name_ + ": " + DecoderError());
            }
        }
    }
    // Reached both after a fresh start and after the previous entry was drained or fully
    // extracted.
    ClearEntry();
    // At the end the call succeeds with an empty name, which callers take as the end.
    if (atEnd_) return true;

    archive_entry* entry = nullptr;
    // When the decoder fails to convert an entry's name it asks errno whether memory ran out,
    // and if so ends the process ("No memory"). A stale ENOMEM from an earlier call must not
    // be taken for that.
    errno = 0;
    const int result = archive_read_next_header(archive_, &entry);
    if (result == ARCHIVE_EOF) {
        // The decoder must yield exactly as many entries as the walk found file headers.
        if (nextIndex_ != entries_.size()) {
            return Broken("the archive ended after " + std::to_string(nextIndex_) + " of " +
                          std::to_string(entries_.size()) + " entries");
        }
        atEnd_ = true;
        return true;
    }
    if (result != ARCHIVE_OK) return Broken("damaged entry: " + DecoderError());
    if (nextIndex_ >= entries_.size()) return Broken("more entries than file headers");
    // Decoder entries are matched with the walked headers by position: the n-th entry takes the
    // n-th file header's size and checksums.
    const EntryInfo& info = entries_[nextIndex_++];
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    if (!name || !*name) return Broken("an entry without a readable name");

    name_ = name;
    std::replace(name_.begin(), name_.end(), '/', '\\');
    // A link would come out as a file with other contents (the target's name, or nothing).
    if (archive_entry_symlink(entry) || archive_entry_hardlink(entry) ||
        (archive_entry_filetype(entry) != AE_IFDIR && archive_entry_filetype(entry) != AE_IFREG)) {
        return Broken("links and special files are not supported: " + name_);
    }
    // A size the decoder does not set is not compared.
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) != info.size) {
        return Broken("the entry sizes of the headers and the decoder differ");
    }
    folder_ = archive_entry_filetype(entry) == AE_IFDIR;
    // Callers tell folders by the trailing "\": a file must not look like one.
    if (!folder_ && name_.back() == '\\') {
        return Broken("a file entry named like a folder: " + name_);
    }
    // Folder names always end in '\', whether the archive stored the separator or not.
    if (folder_ && name_.back() != '\\') name_ += '\\';
    // A folder keeps no size or checksums, so Size() is 0 for it.
    entry_ = folder_ ? EntryInfo{} : info;
    haveEntry_ = true;
    return true;
}

const std::string& CRarReader::Name() const { return name_; }

bool CRarReader::IsFolder() const { return folder_; }

std::uint64_t CRarReader::Size() const { return entry_.size; }

std::uint32_t CRarReader::UnixMode() const { return entry_.unixMode; }

// Marked extracted before reading, so a failed extraction cannot be repeated on this entry.
bool CRarReader::Extract(const std::function<bool(const void*, std::size_t)>& sink) {
    if (!haveEntry_) return Fail("no current entry");
    if (extracted_) return Fail(name_ + " was extracted already");
    extracted_ = true;
    if (folder_) return true;

    std::uint32_t crc = 0;
    std::optional<Blake2sp> blake2;
    // The running CRC-32 starts at 0; the BLAKE2sp state is made only when the header carried that
    // hash.
    if (entry_.hasBlake2) blake2.emplace();
    std::uint64_t total = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t length = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(archive_, &block, &length, &offset);
        if (result == ARCHIVE_EOF) {
            // dataRead_ tells NextEntry there is nothing left to drain.
            dataRead_ = true;
            break;
        }
        if (result != ARCHIVE_OK) return Fail("cannot read " + name_ + ": " + DecoderError());
        // Blocks must follow each other from offset 0; a gap or overlap is refused.
        if (offset < 0 || static_cast<std::uint64_t>(offset) != total) {
            return Fail("data of " + name_ + " out of order");
        }
        // total never exceeds the declared size, so the subtraction cannot wrap; data beyond that
        // size is refused before any of it reaches the sink.
        if (length > entry_.size - total) return Fail("more data in " + name_ + " than declared");
        if (entry_.hasCrc) crc = Crc32(crc, block, length);
        if (blake2) blake2->Update(block, length);
        total += length;
        const auto* bytes = static_cast<const unsigned char*>(block);
        for (std::size_t done = 0; done < length;) {
            // Example: a 2.5 MiB block goes to the sink as 1 MiB, 1 MiB and 0.5 MiB.
            const std::size_t part = std::min(kChunk, length - done);
            if (!sink(bytes + done, part)) return Fail("extraction of " + name_ + " was stopped");
            done += part;
        }
    }
    // The size is checked first, then each checksum the headers carried.
    if (total != entry_.size) return Fail("data of " + name_ + " is shorter than declared");
    if (entry_.hasCrc && crc != entry_.crc) return Fail("CRC error in the data of " + name_);
    if (blake2 && blake2->Final() != entry_.blake2) {
        return Fail("BLAKE2sp hash error in the data of " + name_);
    }
    return true;
}

// Collects the current entry into data within maxSize; on any failure data is left empty.
bool CRarReader::Extract(std::string& data, std::uint64_t maxSize) {
    data.clear();
    const auto tooLarge = [&] {
        return Fail("entry " + name_ + " is larger than the " + std::to_string(maxSize) +
                    " bytes allowed");
    };
    // Example: a declared size of 200 with maxSize 100 is refused before any data is read.
    if (Size() > maxSize) return tooLarge();
    // The declared size may be bogus: reserve no more than a sane amount up front.
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(Size(), 16u << 20)));
    bool over = false;
    const bool ok = Extract([&](const void* bytes, std::size_t size) {
        if (data.size() + size > maxSize) {
            over = true;
            return false;
        }
        data.append(static_cast<const char*>(bytes), size);
        return true;
    });
    if (!ok) data.clear();
    if (over) return tooLarge();
    return ok;
}

// Restarts the decoder and walks from the first entry, so earlier reads do not matter and the
// current position is lost. name must use '\' separators, and a folder's name ends with one.
bool CRarReader::Find(std::string_view name, std::string& data, std::uint64_t maxSize) {
    data.clear();
    if (!data_) return Fail("no archive open");
    StopDecoder();
    if (!StartDecoder()) return false;
    for (;;) {
        if (!NextEntry()) return false;
        // An empty name means the end was reached without a match.
        if (name_.empty()) return Fail("no entry named " + std::string(name));
        if (name_ == name) return Extract(data, maxSize);
    }
}

const std::string& CRarReader::Error() const { return error_; }

// Reads every file of the archive into files_, keyed by its '\'-separated name; folders are
// skipped, and a later file with the same name replaces an earlier one.
bool CArchiveHelperRar::Load(const void* data, std::size_t size) {
    files_.clear();
    error_.clear();
    CRarReader reader;
    if (!reader.Open(data, size)) {
        error_ = reader.Error();
        return false;
    }
    for (;;) {
        if (!reader.NextEntry()) {
            error_ = reader.Error();
            return false;
        }
        if (reader.Name().empty()) return true;
        if (reader.IsFolder()) continue;
        std::string bytes;
        if (!reader.Extract(bytes)) {
            error_ = reader.Error();
            return false;
        }
        files_[reader.Name()] = std::move(bytes);
    }
}

// Copies the stored bytes; on false data is left unchanged.
bool CArchiveHelperRar::Lookup(const std::string& name, std::string& data) const {
    const auto it = files_.find(name);
    if (it == files_.end()) return false;
    data = it->second;
    return true;
}

std::size_t CArchiveHelperRar::Count() const { return files_.size(); }

std::vector<std::string> CArchiveHelperRar::Names() const {
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto& entry : files_) names.push_back(entry.first);
    return names;
}
