// File and folder helpers over POSIX paths ('/' separators). Paths in the Windows style of the
// data files are converted with ToPosixPath at the boundary. All functions are safe to call from
// any thread; none keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// '\' -> '/'.
std::string ToPosixPath(std::string_view windowsStylePath);
// '/' -> '\'.
std::string ToWindowsPath(std::string_view posixPath);

// Reads the whole regular file into out (symbolic links are followed). On failure returns false
// and, when error is given, stores the errno of the failing step (EISDIR for a folder, EINVAL for
// a FIFO or other special file, which is refused at once rather than waited on).
bool ReadWholeFile(const std::string& path, std::string& out, int* error = nullptr);
// Creates or truncates the file and writes data. An existing read-only file (see SetReadOnly) is
// refused with EACCES even for root, as the read-only attribute of the Windows file system is.
bool WriteWholeFile(const std::string& path, std::string_view data, int* error = nullptr);

// True when something of that name exists; a symbolic link counts itself, even when dangling.
bool PathExists(const std::string& path);
// These follow symbolic links.
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// The read-only attribute is "no write bit at all". Setting it clears every write bit; clearing
// it gives the owner write access and the group and others what the process umask allows.
bool SetReadOnly(const std::string& path, bool readOnly);
bool IsReadOnly(const std::string& path);
// Lets everyone who may read the file also run it (chmod +x for each read bit).
bool SetExecutable(const std::string& path);
// Gives the file exactly the execute bits of mode (owner, group, others); its read and write bits
// stay, except that others never get write access, and setuid, setgid and sticky are cleared.
bool ApplyExecuteBits(const std::string& path, std::uint32_t mode);

// Removes a file or a symbolic link (never a folder).
bool DeleteFile(const std::string& path);
// Like mkdir -p: true when the folder exists afterwards. A file (or anything that is not a
// folder) on the way is failure.
bool CreateFolderPath(const std::string& path);
// Deletes the files and subfolders of the folder, then the folder. Symbolic links inside are
// removed as links; their targets are never touched. A path that is itself a symbolic link has
// only the link removed. True when the folder is gone and every deletion succeeded; a missing
// folder or a regular file is failure (nothing is deleted then). Refuses "" and "/".
bool DeleteTree(const std::string& path);
// True when the path is missing, is not a folder, or is a folder with no entries. A folder that
// cannot be listed is not empty.
bool FolderIsEmpty(const std::string& path);
std::string CurrentDirectory();

}  // namespace platform
