// A folder held open while it is worked on, so that a tree walk running with more rights than the
// users who may change the tree is never led elsewhere: every folder is entered through its parent
// with O_NOFOLLOW, and entries are removed relative to the open folder. A folder swapped for a
// symbolic link during the walk fails to open instead of being followed.
#pragma once

#include <string>
#include <vector>

#include "platform/folder_list.h"

namespace platform {

// Owns one open folder. Used by one thread at a time.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens the folder at path; a symbolic link at the end of the path is refused. False with
    // the system error code in error.
    bool Open(const std::string& path, int* error = nullptr);
    // Opens the subfolder name of parent, never through a link.
    bool OpenChild(const FolderHandle& parent, const std::string& name, int* error = nullptr);

    bool IsOpen() const { return fd_ >= 0; }
    // The path it was opened by (for messages).
    const std::string& Path() const { return path_; }
    // The open descriptor, for the other platform parts that work on it.
    int Descriptor() const { return fd_; }

    // The entries other than "." and "..", each with the kind of the entry itself.
    bool List(std::vector<FolderEntry>& out) const;
    // Removes the entry name when it is a file, a link (never its target) or another non-folder.
    bool DeleteEntry(const std::string& name) const;
    // Removes the empty subfolder name.
    bool RemoveSubfolder(const std::string& name) const;

private:
    void Reset();

    int fd_ = -1;
    std::string path_;
};

}  // namespace platform

namespace platform {

// Renames the folder from to the path to, which must not exist (never replaces anything); false
// with the system error code in error.
bool MoveFolderNoReplace(const std::string& from, const std::string& to, int* error = nullptr);

}  // namespace platform
