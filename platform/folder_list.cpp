/*
 * Lists one folder through a directory stream and names the kind of each entry by lstat-style
 * lookups relative to that folder, so a link is reported as a link.
 */
#include "platform/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Missing means the entry vanished between readdir and fstatat.
PathStatus KindOf(int folderFd, const dirent* entry) {
    struct stat st {};
    if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? PathStatus::Missing : PathStatus::Unknown;
    }
    if (S_ISLNK(st.st_mode)) return PathStatus::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return PathStatus::Folder;
    if (S_ISREG(st.st_mode)) return PathStatus::File;
    return PathStatus::Other;
}

}  // namespace

bool ListFolder(const std::string& path, std::vector<FolderEntry>& out) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return ListOpenFolder(fd, out);
}

bool ListOpenFolder(int fd, std::vector<FolderEntry>& out) {
    out.clear();
    // The descriptor is closed on this failure too, so the call always takes it over.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on error; errno, reset here, tells them apart.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // dirfd gives the stream's own descriptor, so each entry is looked up in the folder being
        // read.
        out.push_back({entry->d_name, KindOf(dirfd(dir), entry)});
    }
    closedir(dir);
    return ok;
}

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

}  // namespace platform
