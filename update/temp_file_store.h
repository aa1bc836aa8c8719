// TempFileStore: the bytes of downloads on their way to their temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

// Owns, per temporary file (keyed by its path): the running CRC-32 and size of all its bytes so
// far, the parts appended since the entry was created that are not on disk yet, and the closed
// (download complete) and consumed (unpacked, no further access) flags. Buffered parts go to the
// file on flush, and also as soon as one entry's parts, or the parts of all entries together,
// exceed the spill bound, so memory stays bounded however large a download is and however many wait
// for the unpacker. A spill that fails (a full disk) keeps nothing: the entries whose bytes could
// not be written go back to what their files hold, and the append that spilled fails.
//
// Guards all of it with its own lock: the download orchestration appends, queries, closes and
// resets on the controller's thread; the unpacker reads, consumes and flushes on its thread.
// Bytes still buffered are written when the store is destroyed.
class TempFileStore {
public:
    static constexpr std::size_t kDefaultSpillBound = 32u << 20;

    explicit TempFileStore(std::size_t spillBound = kDefaultSpillBound);
    ~TempFileStore();
    TempFileStore(const TempFileStore&) = delete;
    TempFileStore& operator=(const TempFileStore&) = delete;

    // Creates the entry when missing (fails while appends are stopped), from the file on disk (its
    // bytes give size and CRC-32; none when there is no file). Fails for a closed entry, changing
    // nothing. Otherwise the bytes (when size > 0) become a new buffered part. With size 0 it only
    // registers the file. False also when the file exists but cannot be read (error receives the
    // errno of the open), and when the bytes went past the spill bound and could not be written:
    // then every entry whose parts could not be written drops them and goes back to its file
    // (size and CRC-32 of the bytes on disk, not closed), and error receives the errno of the
    // failed write. It stays untouched otherwise (a closed entry, appends stopped).
    bool Append(const std::string& path, const void* data, std::size_t size, int* error = nullptr);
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
    // maps the file. Fails for a consumed entry, when the parts cannot be written (writeError
    // then receives the errno of the failed write; it stays untouched on the other failures) and
    // when the file's length is not the entry's size.
    bool MapWhole(const std::string& path, platform::MappedFile& out, int* writeError = nullptr);
    // When dirty: writes the buffered parts of every entry that is not consumed to the end of
    // its file (creating it) and drops them. False when a file could not be written; its parts
    // then stay buffered and its file keeps its earlier length.
    bool Flush();
    bool IsDirty() const;
    // Shutdown or an unpack failure: writes what is buffered and refuses appends from then on,
    // until they are allowed again (a new unpack run).
    void StopAppends();
    void AllowAppends();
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

    static bool WriteParts(const std::string& path, Entry& entry, int* error = nullptr);
    // Spilling past the bound: on failure the entries that could not be written go back to
    // their files. True when everything buffered was written.
    bool SpillLocked(const std::string& path, int* error);
    static void RollBackToFile(const std::string& path, Entry& entry);
    std::size_t TotalBufferedBytes() const;
    bool FlushLocked();

    const std::size_t spillBound_;
    mutable std::mutex mutex_;  // guards every member below
    std::map<std::string, Entry> entries_;
    bool dirty_ = false;
    bool accepting_ = true;
};
