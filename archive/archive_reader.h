// ArchiveReader: one next-entry reader over the package formats the launcher takes (RAR 4 and 5,
// ZIP), and the choice of reader by a package's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/blake2sp.h"

enum class ArchiveFormat { Rar, Zip };

enum class EntryKind { File, Folder };

// One entry as the archive's headers describe it.
struct ArchiveEntry {
    // '\' separators whatever the format stored. A folder's name ends with "\" and no file's
    // does.
    std::string name;
    EntryKind kind = EntryKind::File;
    // Of a file: its unpacked size and the bytes its data takes in the archive; 0 for a folder.
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;
    // The checksums the data is checked against; a file has at least one of them.
    bool hasCrc = false;
    std::uint32_t crc = 0;
    bool hasBlake2 = false;  // RAR 5 only
    Blake2sp::Digest blake2{};
    // The permission bits of a file made on a Unix host; 0 for other hosts and for folders.
    std::uint32_t unixMode = 0;

    bool IsFolder() const { return kind == EntryKind::Folder; }
};

// What Next found.
enum class ArchiveStep {
    Entry,    // a current entry (Current())
    End,      // no more entries; Next says End again
    Refused,  // the entry or the archive is damaged or of a kind not taken; Error() says why
};

// Owns one open archive over bytes it does not copy (they must outlive the reader) and the
// current entry. What the headers say is checked when the archive is opened and when an entry is
// reached, the data while it is extracted; every refusal carries its reason as one text. Used by
// one thread at a time.
class ArchiveReader {
public:
    // Receives an entry's bytes in order, at most kChunkSize at a time; false stops the
    // extraction.
    using Sink = std::function<bool(const void* data, std::size_t size)>;
    static constexpr std::size_t kChunkSize = 1u << 20;

    virtual ~ArchiveReader() = default;

    virtual ArchiveFormat Format() const = 0;
    // Reads the archive's headers, closing what was open before. False when the archive is
    // refused (Error() says why); nothing can be read then.
    virtual bool Open(const void* data, std::size_t size) = 0;
    // The entries (files and folders) the headers announce, known after Open.
    virtual std::size_t EntryCount() const = 0;
    // Moves to the next entry. After Refused the reader gives nothing more (Refused again). The
    // refused entry's name stays in Current() when the format names it before the damage shows
    // (ZIP); otherwise Current() is empty.
    virtual ArchiveStep Next() = 0;
    // Streams the current entry's bytes to sink and checks them against its size and checksums.
    // False on damage, when the sink stopped, without a current entry and when the entry was
    // extracted already; the caller then discards what it got. A folder extracts as nothing.
    virtual bool Extract(const Sink& sink) = 0;

    // The entry Next moved to; empty at the end.
    const ArchiveEntry& Current() const { return current_; }
    // Why the archive, the entry or its data was refused, for logs and messages.
    const std::string& Error() const { return error_; }

protected:
    ArchiveEntry current_;
    std::string error_;
};

// The package's format by its first bytes: RAR when they are "Rar!", ZIP for anything else (a
// ZIP reader then says what is wrong with it).
ArchiveFormat PackageFormat(const void* data, std::size_t size);
// A reader of that format, not yet open.
std::unique_ptr<ArchiveReader> MakeArchiveReader(ArchiveFormat format);
