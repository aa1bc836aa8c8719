// Files written in pieces: the temporary files of downloads (appended to) and files written
// under a temporary name and then renamed over their target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Owns one file descriptor open for writing (or none). Not thread-safe: used by one thread at a
// time (the owner of the data being written).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // closes without reporting errors
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates a new empty file. Whatever has that name is removed first (a symbolic link as a
    // link), and the file is created exclusively, so the bytes never go through a link.
    bool CreateNew(const std::string& path, int* error = nullptr);
    // The same for the file name in the open folder folderFd: the folder the name was resolved
    // in, so a link swapped in for a folder on the way leads nowhere.
    bool CreateNewAt(int folderFd, const std::string& name, int* error = nullptr);
    // Opens the file for writing at its end, creating it when missing. Anything but a regular file
    // is refused at once (a FIFO never makes it wait).
    bool OpenAppend(const std::string& path, int* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }

    // Writes all bytes at the end of what was written (retrying partial writes).
    bool Write(const void* data, std::size_t size, int* error = nullptr);
    // Current length of the file; false when it cannot be read.
    bool Length(std::uint64_t& length) const;
    // Cuts the file to length bytes and continues writing there.
    bool Truncate(std::uint64_t length);
    // Gives the file the permission bits of the regular file at path; false when path is not a
    // regular file or the bits cannot be set.
    bool CopyPermissionsFrom(const std::string& path);
    // Sets the file's permission bits (of 0777).
    bool SetPermissionBits(unsigned bits);
    // Of an archive's Unix mode only the execute bits are taken; the file keeps its read and
    // write bits except others' write (as ApplyExecuteBits of fs.h).
    bool ApplyExecuteBits(std::uint32_t mode);
    // Adds an execute bit for everyone who may read the file (as SetExecutable of fs.h).
    bool SetExecutable();
    // Flushes what was written to the disk (fsync); false when that fails.
    bool Sync(int* error = nullptr);
    // True when the descriptor closed cleanly (the last chance for a delayed write error).
    bool Close(int* error = nullptr);

private:
    int fd_ = -1;
};

// Renames from to to, replacing a file (or link) named to. Both must be on one file system.
bool RenameFile(const std::string& from, const std::string& to, int* error = nullptr);

}  // namespace platform
