// A file read from start to end in blocks, for checksums over files of any size without holding
// them in memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/path_status.h"

namespace platform {

// Owns one file descriptor open for reading (or none). Not thread-safe: used by the one thread
// that reads the file.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading (a symbolic link at its end only as links allows, ELOOP
    // otherwise). A folder or other non-regular file is refused (EISDIR for a folder, EINVAL
    // otherwise); a FIFO never makes it wait.
    bool Open(const std::string& path, int* error = nullptr,
              LinkPolicy links = LinkPolicy::kFollow);
    bool IsOpen() const { return fd_ >= 0; }

    // Reads up to size bytes at the current position into data; got is 0 at the end of the file.
    // Retries interrupted reads and fills the block unless the end comes first.
    bool Read(void* data, std::size_t size, std::size_t& got, int* error = nullptr);

    void Close();

private:
    int fd_ = -1;
};

}  // namespace platform
