// A thin handle to an OS file for the logs: every write goes straight to the kernel (no
// user-space buffer), so a process that dies leaves every byte it wrote; Flush() makes the data
// durable (fsync). Paths may use '\' as folder separator; it is read as '/'.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Owns one file descriptor (or none). Not thread-safe: used by the one thread that owns the log
// holding it.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Opens for reading and writing, creating the file when missing, and truncates it to zero
    // length. The file is shared for reading only: while it is open here, a second open of it for
    // writing (OpenReadWrite or OpenAppend, from any process) fails. Fails when already open.
    bool OpenReadWrite(const std::string& path);
    // Opens for appending, creating the file when missing; existing content stays and every
    // write lands at the end. Shared for reading only, as above. Fails when already open.
    bool OpenAppend(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }

    // Writes all bytes (retrying partial writes); true when every byte was written. A write of
    // zero bytes on an open file succeeds.
    bool Write(const void* data, std::size_t size);
    // Moves to the start of the file and cuts the file there; true when both steps succeed.
    bool TruncateAtStart();
    // Moves the file position to the end.
    bool SeekEnd();
    // Flushes the file's data to the disk (fsync).
    bool Flush();
    // Closes the file; true when an open file was closed without error. The handle is invalid
    // afterwards in every case.
    bool Close();

    // Creates one folder level (the parent must exist); an existing folder is no error.
    static bool CreateFolder(const std::string& path);

private:
    bool OpenWithFlags(const std::string& path, int flags, bool truncate);

    int fd_ = -1;
};

}  // namespace platform
