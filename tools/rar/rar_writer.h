// Store-only RAR writer for both archive formats (RAR 4 blocks and RAR 5 vint headers). It
// produces real archives that any RAR reader accepts: header CRCs, data CRC-32s (or, for RAR 5
// members that ask for it, a BLAKE2sp hash), directory entries and 64-bit sizes, with one fixed
// timestamp so the same input gives the same bytes.
// Used by the build (packing the built-in resources), by the operator tools and by tests.
// Nothing here keeps state; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rarwriter {

enum class Format { Rar4, Rar5 };

// How a file member's data is checked: its CRC-32, or (RAR 5 only) a BLAKE2sp hash in the
// header's extra area in its place.
enum class Checksum { Crc32, Blake2sp };

// One archive member held in memory. The name uses '\' separators ('/' is accepted as well); a
// folder's data and checksum are ignored.
struct Member {
    std::string name;
    std::string data;
    bool folder = false;
    Checksum checksum = Checksum::Crc32;
};

// The whole archive in memory. Throws std::invalid_argument for a name the format cannot carry
// (empty, ending in a separator for a file, or too long for a RAR 4 header), and for a BLAKE2sp
// member of a RAR 4 archive.
std::string Write(const std::vector<Member>& members, Format format);

// One archive member whose data comes from a file on disk (sourcePath is unused for folders).
struct FileMember {
    std::string name;
    std::string sourcePath;
    bool folder = false;
};

// Writes the archive to archivePath, copying each source file in blocks so that an archive of
// any size never sits in memory. On failure returns false, removes the partial archive and, when
// error is given, stores what went wrong.
bool WriteFile(const std::string& archivePath, const std::vector<FileMember>& members,
               Format format, std::string* error = nullptr);

// The pieces an archive is made of, for callers that lay one out themselves:
// ArchiveStart, then for each member EntryHeader followed by its `size` data bytes, then
// ArchiveEnd. EntryHeader throws std::invalid_argument like Write; its length does not depend on
// crc, so a header can be rewritten in place once the data's CRC-32 is known.
std::string ArchiveStart(Format format);
// A non-zero unixMode records the member as made on Unix with those permission bits.
std::string EntryHeader(std::string_view name, bool folder, std::uint64_t size, std::uint32_t crc,
                        Format format, std::uint32_t unixMode = 0);
std::string ArchiveEnd(Format format);

}  // namespace rarwriter
