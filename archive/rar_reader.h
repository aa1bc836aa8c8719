// Reading RAR archives (formats 4 and 5) from memory, and the name -> bytes cache of one archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/blake2sp.h"

struct archive;

// Owns one open archive over bytes it does not copy (they must outlive the reader): the
// decoder's state, the table of entry sizes and data checksums taken from the archive's own
// headers at Open, and the current entry. The decoder does not check the data of stored entries,
// so every extraction is checked here against the header walk's checksums: the CRC-32, and in
// RAR 5 the BLAKE2sp hash an archive may carry instead (or as well). Used by one thread at a time.
class CRarReader {
public:
    CRarReader();
    ~CRarReader();
    CRarReader(const CRarReader&) = delete;
    CRarReader& operator=(const CRarReader&) = delete;

    // Walks every header (verifying the header CRCs) and starts the decoder. False for anything
    // that is not a readable archive starting with "Rar!\x1A\x07": other data, damaged or
    // truncated headers, encrypted, multi-volume or solid RAR 4 archives, RAR 5 link and
    // duplicate-file entries, and headers the walk does not understand. Error() says which.
    bool Open(const void* data, std::size_t size);
    void Close();
    // Entries (files and folders), known after Open.
    std::size_t EntryCount() const;

    // Moves to the next entry. False on a damaged entry or archive (and from then on). At the
    // end: true and Name() empty.
    bool NextEntry();
    // The current entry's name with '\' separators whatever the format stored. A folder's name
    // ends with "\" and no other name does (a file entry named so is damage).
    const std::string& Name() const;
    bool IsFolder() const;
    std::uint64_t Size() const;
    // The current entry's permission bits when the archive was made on a Unix host; 0 otherwise.
    std::uint32_t UnixMode() const;

    // Extracts the current entry in chunks of at most 1 MiB to sink (which returns false to
    // stop) and checks the whole against the header's size and checksums at the end. False on any
    // damage, when the sink stopped, or when the entry was extracted already; the caller then
    // discards what it got. A folder extracts as nothing.
    bool Extract(const std::function<bool(const void*, std::size_t)>& sink);
    // The same into data (emptied on failure); an entry declaring or giving more than maxSize
    // bytes is refused.
    bool Extract(std::string& data, std::uint64_t maxSize = UINT64_MAX);
    // From the first entry on: the entry whose name equals `name` exactly ('\' form), extracted.
    // False when it is missing, damaged or larger than maxSize; the reader then stands after the
    // entries it read.
    bool Find(std::string_view name, std::string& data, std::uint64_t maxSize = UINT64_MAX);

    // What went wrong last, for logs.
    const std::string& Error() const;

    // One entry's sizes and data checksums as its header gives them; a file entry has at least
    // one of the checksums.
    struct EntryInfo {
        std::uint64_t size = 0;
        std::uint64_t packedSize = 0;  // the bytes of its data in the archive
        bool hasCrc = false;
        std::uint32_t crc = 0;
        bool hasBlake2 = false;
        Blake2sp::Digest blake2{};
        // The permission bits of an entry made on a Unix host; 0 for other hosts.
        std::uint32_t unixMode = 0;
    };
    // The current entry's sizes, checksums and mode; all empty for a folder and at the end.
    const EntryInfo& Info() const { return entry_; }

private:
    bool StartDecoder();
    void StopDecoder();
    // Forgets the current entry (its name, facts and what was read of it).
    void ClearEntry();
    bool Fail(std::string message);
    bool Broken(std::string message);
    std::string DecoderError() const;

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    archive* archive_ = nullptr;
    std::vector<EntryInfo> entries_;
    std::size_t nextIndex_ = 0;  // index in entries_ of the header the decoder reads next
    bool broken_ = false;        // a header failed: no further entries
    bool atEnd_ = false;
    bool haveEntry_ = false;
    bool extracted_ = false;
    bool dataRead_ = false;  // the decoder has handed out all of the current entry's data
    std::string name_;
    bool folder_ = false;
    EntryInfo entry_;
    std::string error_;
};

// One archive's non-folder entries held as name -> bytes. Loaded once by its owner's thread and
// only read afterwards; no lock.
class CArchiveHelperRar {
public:
    // Empties the map, then adds every non-folder entry of the archive. True when the end of the
    // archive was reached; false when it could not be opened or an entry could not be read (the
    // entries read before stay).
    bool Load(const void* data, std::size_t size);
    // A copy of the named entry's bytes; exact, case-sensitive names ('\' separators).
    bool Lookup(const std::string& name, std::string& data) const;
    std::size_t Count() const;
    // The entry names in ascending order.
    std::vector<std::string> Names() const;
    // Why the last Load failed, for logs.
    const std::string& Error() const { return error_; }

private:
    std::map<std::string, std::string> files_;
    std::string error_;
};
