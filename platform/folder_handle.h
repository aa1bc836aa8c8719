// A folder held open while it is worked on, so that a tree walk running with more rights than the
// users who may change the tree is never led elsewhere: every folder is entered through its parent
// with O_NOFOLLOW, and entries are removed relative to the open folder. A folder swapped for a
// symbolic link during the walk fails to open instead of being followed.
#pragma once

#include <string>
#include <vector>

#include "platform/folder_list.h"
#include "platform/path_status.h"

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

    // Opens the folder at path; a symbolic link at the end of the path is refused unless links
    // is kFollow. False with the system error code in error.
    bool Open(const std::string& path, int* error = nullptr,
              LinkPolicy links = LinkPolicy::kRefuse);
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
    // Removes the subfolder name with everything in it, entering each folder through its parent
    // (links inside are removed as links); a link named name is removed as a link, a file named
    // name stays (false). True when it is gone.
    bool DeleteSubtree(const std::string& name) const;

    // What the entry name is, without following a link; its permission bits in mode when given.
    PathStatus EntryStatus(const std::string& name, unsigned* mode = nullptr) const;
    // Renames the entry from to the name to in this folder, replacing a file or link named to.
    bool RenameEntry(const std::string& from, const std::string& to, int* error = nullptr) const;
    // Path() joined with name, for messages and for the callers that need a path.
    std::string EntryPath(const std::string& name) const;

    // Takes over an open folder descriptor (the other platform parts that open folders).
    void Adopt(int fd, std::string path);

private:
    void Reset();

    int fd_ = -1;
    std::string path_;
};

}  // namespace platform

namespace platform {

// Moves the regular file name of from to toName in to, which must not exist (never replaces
// anything): a rename, or across file systems a copy (with the file's permission bits) and the
// removal of the source. Neither end is followed as a link. False with the errno in error; the
// source then stays.
bool MoveEntry(const FolderHandle& from, const std::string& name, const FolderHandle& to,
               const std::string& toName, int* error = nullptr);

// Renames the folder from to the path to, which must not exist (never replaces anything); false
// with the system error code in error.
bool MoveFolderNoReplace(const std::string& from, const std::string& to, int* error = nullptr);

}  // namespace platform
