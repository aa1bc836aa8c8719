// TempFileStore: the bytes of downloads on their way to their temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

// Owns, per temporary file (keyed by its path): the running CRC-32 and size of all its bytes so
// far, the parts appended since the entry was created that are not on disk yet, and the closed
// (download complete) and consumed (unpacked, no further access) flags. Buffered parts go to the
// file on flush, and also as soon as one entry's parts, or the parts of all entries together,
// exceed the spill bound, so memory stays bounded however large a download is and however many wait
// for the unpacker.
//
// Has no lock of its own: its owner, the unpacker, calls every operation under its lock, from
// the controller's thread (append, query, close, reset) and from the unpacker thread (read,
// consume, flush).
class TempFileStore {
public:
    static constexpr std::size_t kDefaultSpillBound = 32u << 20;

    explicit TempFileStore(std::size_t spillBound = kDefaultSpillBound);
    TempFileStore(const TempFileStore&) = delete;
    TempFileStore& operator=(const TempFileStore&) = delete;

    // Creates the entry when missing, from the file on disk (its bytes give size and CRC-32;
    // none when there is no file). Fails for a closed entry, changing nothing. Otherwise the
    // bytes (when size > 0) become a new buffered part. With size 0 it only registers the file.
    // False also when the file exists but cannot be read.
    bool Append(const std::string& path, const void* data, std::size_t size);
    // Size and CRC-32 of everything appended so far; false when the path has no entry.
    bool Query(const std::string& path, std::uint64_t& size, std::uint32_t& crc) const;
    bool Contains(const std::string& path) const;
    // Each returns false when the path has no entry.
    bool Close(const std::string& path);    // accepts no more bytes
    bool Reset(const std::string& path);    // reopens, drops the buffered parts, size and CRC 0
    bool Consume(const std::string& path);  // used up: drops the buffered parts
    // The file's bytes on disk, then the buffered parts, in order. Fails for a consumed entry and
    // when the result is not exactly the entry's size. A path without entry reads the file as
    // it is.
    bool ReadWhole(const std::string& path, std::string& out) const;
    // The same bytes without copying them: writes the entry's buffered parts to its file and
    // maps the file. Fails for a consumed entry, when the parts cannot be written and when the
    // file's length is not the entry's size.
    bool MapWhole(const std::string& path, platform::MappedFile& out);
    // When dirty: writes the buffered parts of every entry that is not consumed to the end of
    // its file (creating it) and drops them. False when a file could not be written; its parts
    // then stay buffered and its file keeps its earlier length.
    bool Flush();
    bool IsDirty() const { return dirty_; }
    // Bytes of the entry waiting in memory (0 without entry).
    std::size_t BufferedBytes(const std::string& path) const;

private:
    struct Entry {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::vector<std::string> parts;
        std::size_t bufferedBytes = 0;
        bool consumed = false;
        bool closed = false;
    };

    static bool WriteParts(const std::string& path, Entry& entry);
    std::size_t TotalBufferedBytes() const;

    const std::size_t spillBound_;
    std::map<std::string, Entry> entries_;
    bool dirty_ = false;
};
