// What a path names, without following a symbolic link at its end: the check that keeps writes
// from being led out of a folder through links.
#pragma once

#include <string>

namespace platform {

enum class PathStatus {
    Missing,  // nothing of that name (or a parent on the way is not a folder)
    Folder,
    File,          // a regular file
    SymbolicLink,  // a link, whatever it points to (even nothing)
    Other,         // device, socket, pipe
    Unknown,       // the path cannot be examined (no access, name too long, ...)
};

// lstat of the path; safe to call from any thread.
PathStatus GetPathStatusNoFollow(const std::string& path);

// Whether opening a file may go through a symbolic link at the end of its path. kRefuse is for
// files looked at after a check of the path (lstat): a link swapped in after the check fails to
// open (ELOOP) instead of leading elsewhere.
enum class LinkPolicy { kFollow, kRefuse };

}  // namespace platform
