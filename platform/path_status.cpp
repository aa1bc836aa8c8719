/*
 * Classifies a path with lstat, so a symbolic link at its end is reported as a link; a failed
 * lstat is Missing for ENOENT or ENOTDIR, otherwise Unknown.
 */
#include "platform/path_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

PathStatus GetPathStatusNoFollow(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? PathStatus::Missing : PathStatus::Unknown;
    }
    if (S_ISLNK(st.st_mode)) return PathStatus::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return PathStatus::Folder;
    if (S_ISREG(st.st_mode)) return PathStatus::File;
    return PathStatus::Other;
}

}  // namespace platform
