// Listing the entries of one folder without following symbolic links.
#pragma once

#include <string>
#include <vector>

#include "platform/path_status.h"

namespace platform {

struct FolderEntry {
    std::string name;                       // the entry's own name, as stored
    PathStatus kind = PathStatus::Unknown;  // of the entry itself; a link is SymbolicLink
};

// The entries of the folder other than "." and "..", in the order the file system gives them.
// False when the folder cannot be opened or read (out is then what was read so far). Safe to
// call from any thread.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& out);
// The same for the folder open as `folderFd`, which the call takes over and closes.
bool ListOpenFolder(int folderFd, std::vector<FolderEntry>& out);

// Removes the folder when it is empty; false otherwise (it then stays as it is).
bool RemoveEmptyFolder(const std::string& path);

}  // namespace platform
