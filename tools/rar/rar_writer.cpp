#include "tools/rar/rar_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/blake2sp.h"
#include "common/crc32.h"

namespace rarwriter {
namespace {

// 2020-01-01 00:00:00: a DOS date-time for RAR 4, Unix seconds for RAR 5.
constexpr std::uint32_t kDosTime = (40u << 25) | (1u << 21) | (1u << 16);
constexpr std::uint32_t kUnixTime = 1577836800u;

// Windows file attributes: members without a Unix mode are written as if made on Windows, which
// every reader maps to a plain file or directory. With a mode they are made on Unix, and the
// attributes are the file's st_mode.
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint8_t kRar4HostUnix = 3;
constexpr std::uint64_t kRar5HostUnix = 1;
constexpr std::uint32_t kUnixFile = 0100000;
constexpr std::uint32_t kUnixFolder = 0040000;

std::uint32_t UnixAttributes(bool folder, std::uint32_t mode) {
    return (folder ? kUnixFolder : kUnixFile) | (mode & 07777);
}

// RAR 4 block types and flags.
constexpr std::uint8_t kRar4MainHead = 0x73;
constexpr std::uint8_t kRar4FileHead = 0x74;
constexpr std::uint8_t kRar4EndHead = 0x7B;
constexpr std::uint16_t kRar4LongBlock = 0x8000;
constexpr std::uint16_t kRar4SkipIfUnknown = 0x4000;
constexpr std::uint16_t kRar4Directory = 0x00E0;
constexpr std::uint16_t kRar4Large = 0x0100;
constexpr std::uint16_t kRar4Unicode = 0x0200;
constexpr std::uint8_t kRar4HostWin32 = 2;
constexpr std::uint8_t kRar4Version20 = 20;
constexpr std::uint8_t kRar4MethodStore = 0x30;
// Bytes of a file header before the name (without the two high size fields).
constexpr std::size_t kRar4FileHeadFixed = 32;

// RAR 5 header types and flags.
constexpr std::uint64_t kRar5MainHead = 1;
constexpr std::uint64_t kRar5FileHead = 2;
constexpr std::uint64_t kRar5EndHead = 5;
constexpr std::uint64_t kRar5HasExtra = 0x0001;
constexpr std::uint64_t kRar5HasData = 0x0002;
constexpr std::uint64_t kRar5FileDirectory = 0x0001;
constexpr std::uint64_t kRar5FileTime = 0x0002;
constexpr std::uint64_t kRar5FileCrc = 0x0004;
constexpr std::uint64_t kRar5HostWindows = 0;
constexpr std::uint64_t kRar5ExtraHash = 0x02;
constexpr std::uint64_t kRar5HashBlake2sp = 0;

constexpr std::size_t kCopyBlock = 1 << 20;

void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutVint(std::string& out, std::uint64_t value) {
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
}

// The name in the format's own form: separators made uniform, and a trailing separator (allowed
// on folders) removed.
std::string StoredName(std::string_view name, bool folder, char separator) {
    std::string stored(name);
    for (char& c : stored) {
        if (c == '\\' || c == '/') c = separator;
    }
    if (folder) {
        while (!stored.empty() && stored.back() == separator) stored.pop_back();
    } else if (!stored.empty() && stored.back() == separator) {
        throw std::invalid_argument("file member name ends in a separator: " + std::string(name));
    }
    if (stored.empty()) throw std::invalid_argument("empty member name");
    return stored;
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// A RAR 4 block: CRC-16 (low half of the CRC-32 of everything after it), then `body`, which
// starts at the type byte and has room for the size field at offsets 3-4.
std::string Rar4Block(std::string body) {
    const std::size_t size = body.size() + 2;
    body[3] = static_cast<char>(size & 0xFF);
    body[4] = static_cast<char>(size >> 8);
    std::string block;
    PutLe(block, Crc32(0, body.data(), body.size()) & 0xFFFF, 2);
    return block + body;
}

std::string Rar4BlockStart(std::uint8_t type, std::uint16_t flags) {
    std::string body;
    body.push_back(static_cast<char>(type));
    PutLe(body, flags, 2);
    PutLe(body, 0, 2);  // size, filled in by Rar4Block
    return body;
}

// A RAR 5 header: CRC-32 of the size vint and the body, the size vint, then the body (type,
// flags, fields).
std::string Rar5Block(const std::string& body) {
    std::string sized;
    PutVint(sized, body.size());
    sized += body;
    std::string block;
    PutLe(block, Crc32(0, sized.data(), sized.size()), 4);
    return block + sized;
}

std::string Rar4EntryHeader(std::string_view name, bool folder, std::uint64_t size,
                            std::uint32_t crc, std::uint32_t unixMode) {
    const std::string stored = StoredName(name, folder, '\\');
    const bool large = size > 0xFFFFFFFFu;
    const std::size_t headerSize = kRar4FileHeadFixed + (large ? 8 : 0) + stored.size();
    if (headerSize > 0xFFFF) throw std::invalid_argument("member name too long: " + stored);

    std::uint16_t flags = kRar4LongBlock;
    if (folder) flags |= kRar4Directory;
    if (large) flags |= kRar4Large;
    // With the Unicode flag and no zero byte in it, the name field is read as UTF-8.
    if (!IsAscii(stored)) flags |= kRar4Unicode;

    std::string body = Rar4BlockStart(kRar4FileHead, flags);
    PutLe(body, size & 0xFFFFFFFFu, 4);  // packed size
    PutLe(body, size & 0xFFFFFFFFu, 4);  // unpacked size
    body.push_back(static_cast<char>(unixMode ? kRar4HostUnix : kRar4HostWin32));
    PutLe(body, folder ? 0 : crc, 4);
    PutLe(body, kDosTime, 4);
    body.push_back(static_cast<char>(kRar4Version20));
    body.push_back(static_cast<char>(kRar4MethodStore));
    PutLe(body, stored.size(), 2);
    PutLe(body,
          unixMode ? UnixAttributes(folder, unixMode) : (folder ? kAttrDirectory : kAttrArchive),
          4);
    if (large) {
        PutLe(body, size >> 32, 4);  // high packed size
        PutLe(body, size >> 32, 4);  // high unpacked size
    }
    body += stored;
    return Rar4Block(std::move(body));
}

// A file header checked by its CRC-32, or, with `blake2` given, by that hash alone.
std::string Rar5EntryHeader(std::string_view name, bool folder, std::uint64_t size,
                            std::uint32_t crc, const Blake2sp::Digest* blake2 = nullptr,
                            std::uint32_t unixMode = 0) {
    const std::string stored = StoredName(name, folder, '/');
    if (folder) blake2 = nullptr;
    std::string extra;
    if (blake2) {
        std::string record;
        PutVint(record, kRar5ExtraHash);
        PutVint(record, kRar5HashBlake2sp);
        record.append(reinterpret_cast<const char*>(blake2->data()), blake2->size());
        PutVint(extra, record.size());
        extra += record;
    }
    std::string body;
    PutVint(body, kRar5FileHead);
    // Readers expect the data-size field on every file header, even a folder's zero.
    PutVint(body, kRar5HasData | (extra.empty() ? 0 : kRar5HasExtra));
    if (!extra.empty()) PutVint(body, extra.size());
    PutVint(body, size);
    std::uint64_t fileFlags = kRar5FileTime;
    if (folder) {
        fileFlags |= kRar5FileDirectory;
    } else if (!blake2) {
        fileFlags |= kRar5FileCrc;
    }
    PutVint(body, fileFlags);
    PutVint(body, size);  // unpacked size
    PutVint(body,
            unixMode ? UnixAttributes(folder, unixMode) : (folder ? kAttrDirectory : kAttrArchive));
    PutLe(body, kUnixTime, 4);
    if (fileFlags & kRar5FileCrc) PutLe(body, crc, 4);
    PutVint(body, 0);  // compression: version 0, stored
    PutVint(body, unixMode ? kRar5HostUnix : kRar5HostWindows);
    PutVint(body, stored.size());
    body += stored;
    body += extra;  // the extra area ends the header
    return Rar5Block(body);
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string ErrnoText() { return std::strerror(errno); }

// Appends one file's data to out behind a header that is rewritten with the CRC-32 at the end.
bool CopyMember(std::ofstream& out, const FileMember& member, Format format, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(member.sourcePath, ec)) {
        return Fail(error, "not a readable file: " + member.sourcePath);
    }
    const std::uint64_t size = std::filesystem::file_size(member.sourcePath, ec);
    if (ec) return Fail(error, "cannot get the size of " + member.sourcePath + ": " + ec.message());
    std::ifstream in(member.sourcePath, std::ios::binary);
    if (!in) return Fail(error, "cannot open " + member.sourcePath + ": " + ErrnoText());

    const std::streampos headerAt = out.tellp();
    out << EntryHeader(member.name, false, size, 0, format);
    std::string block(kCopyBlock, '\0');
    std::uint32_t crc = 0;
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const std::size_t want = remaining < kCopyBlock ? remaining : kCopyBlock;
        in.read(block.data(), static_cast<std::streamsize>(want));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            return Fail(error, "cannot read " + member.sourcePath + " (shorter than " +
                                   std::to_string(size) + " bytes?)");
        }
        crc = Crc32(crc, block.data(), got);
        out.write(block.data(), static_cast<std::streamsize>(got));
        remaining -= got;
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        return Fail(error, member.sourcePath + " grew while it was packed");
    }
    const std::streampos endAt = out.tellp();
    out.seekp(headerAt);
    out << EntryHeader(member.name, false, size, crc, format);
    out.seekp(endAt);
    return true;
}

bool WriteMembers(std::ofstream& out, const std::vector<FileMember>& members, Format format,
                  std::string* error) {
    out << ArchiveStart(format);
    for (const FileMember& member : members) {
        if (member.folder) {
            out << EntryHeader(member.name, true, 0, 0, format);
        } else if (!CopyMember(out, member, format, error)) {
            return false;
        }
        if (!out) return Fail(error, "write error: " + ErrnoText());
    }
    out << ArchiveEnd(format);
    return true;
}

}  // namespace

std::string ArchiveStart(Format format) {
    if (format == Format::Rar4) {
        std::string start("Rar!\x1A\x07\x00", 7);
        std::string main = Rar4BlockStart(kRar4MainHead, 0);
        PutLe(main, 0, 2);  // reserved
        PutLe(main, 0, 4);  // reserved
        return start + Rar4Block(std::move(main));
    }
    std::string start("Rar!\x1A\x07\x01\x00", 8);
    std::string main;
    PutVint(main, kRar5MainHead);
    PutVint(main, 0);  // header flags
    PutVint(main, 0);  // archive flags: one volume, not solid
    return start + Rar5Block(main);
}

std::string EntryHeader(std::string_view name, bool folder, std::uint64_t size, std::uint32_t crc,
                        Format format, std::uint32_t unixMode) {
    if (folder) size = 0;
    return format == Format::Rar4 ? Rar4EntryHeader(name, folder, size, crc, unixMode)
                                  : Rar5EntryHeader(name, folder, size, crc, nullptr, unixMode);
}

std::string ArchiveEnd(Format format) {
    if (format == Format::Rar4) return Rar4Block(Rar4BlockStart(kRar4EndHead, kRar4SkipIfUnknown));
    std::string end;
    PutVint(end, kRar5EndHead);
    PutVint(end, 0);  // header flags
    PutVint(end, 0);  // end flags: last volume
    return Rar5Block(end);
}

std::string Write(const std::vector<Member>& members, Format format) {
    std::string archive = ArchiveStart(format);
    for (const Member& member : members) {
        if (member.folder) {
            archive += EntryHeader(member.name, true, 0, 0, format);
        } else if (member.checksum == Checksum::Blake2sp) {
            if (format != Format::Rar5) {
                throw std::invalid_argument("a RAR 4 header carries no BLAKE2sp hash: " +
                                            member.name);
            }
            const Blake2sp::Digest hash = Blake2sp::Of(member.data.data(), member.data.size());
            archive += Rar5EntryHeader(member.name, false, member.data.size(), 0, &hash);
            archive += member.data;
        } else {
            const std::uint32_t crc = Crc32(0, member.data.data(), member.data.size());
            archive += EntryHeader(member.name, false, member.data.size(), crc, format);
            archive += member.data;
        }
    }
    return archive + ArchiveEnd(format);
}

bool WriteFile(const std::string& archivePath, const std::vector<FileMember>& members,
               Format format, std::string* error) {
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    if (!out) return Fail(error, "cannot create " + archivePath + ": " + ErrnoText());
    bool ok;
    try {
        ok = WriteMembers(out, members, format, error);
    } catch (const std::invalid_argument& e) {
        ok = Fail(error, e.what());
    }
    if (ok) {
        out.close();
        if (!out) ok = Fail(error, "cannot write " + archivePath + ": " + ErrnoText());
    }
    if (!ok) {
        out.close();
        std::error_code ec;
        std::filesystem::remove(archivePath, ec);
    }
    return ok;
}

}  // namespace rarwriter
