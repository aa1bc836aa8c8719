// Read-only memory mappings of whole files, for reading large archives without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/path_status.h"

namespace platform {

// Owns one read-only private mapping of a whole file (or none). Not thread-safe: used by the one
// thread that reads the file. The bytes stay valid until Close, destruction or a move; the file
// must not be shortened while it is mapped.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Maps the whole regular file; an empty file opens with Size() 0 and no bytes. On failure
    // returns false and, when error is given, stores the errno of the failing step (EISDIR for
    // a folder, EINVAL for a FIFO or other special file, which never makes it wait; ELOOP for a
    // symbolic link that links refuses).
    bool Open(const std::string& path, int* error = nullptr,
              LinkPolicy links = LinkPolicy::kFollow);
    void Close();
    bool IsOpen() const { return open_; }

    // Null for an empty file.
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Takes the mapped pages out of this process's resident set. The bytes stay readable: a page
    // touched again is read back from the file (or the page cache). Lets a reader walk a file
    // larger than memory once while its resident size stays small.
    void DropResidentPages() const;

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
};

}  // namespace platform
