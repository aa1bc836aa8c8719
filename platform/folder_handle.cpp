/*
 * Holds one open folder descriptor together with the path it was reached by, and does each
 * operation on its entries relative to that descriptor, so a name is looked up in the folder
 * already open and never through a fresh path. Open, OpenChild and Adopt fill the handle; each
 * first calls Reset, so a failed open leaves it closed with an empty path. DeleteSubtree recurses
 * through OpenChild, List and the unlink helpers. MoveEntry first tries an atomic rename and falls
 * back to CopyEntry plus unlink across file systems; MoveFolderNoReplace works on plain paths.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/folder_list.h"

namespace platform {

namespace {

// O_NOFOLLOW makes opening a symbolic link fail (ELOOP), and O_DIRECTORY makes opening a
// non-folder fail (ENOTDIR).
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Rejecting '/', "." and ".." keeps each name to one entry of this very folder, so no operation
// reaches a parent or a deeper path.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

FolderHandle::~FolderHandle() { Reset(); }

// The source is left with fd_ at -1, so its destructor closes nothing.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Without the self check, Reset would close the descriptor that is about to be kept.
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

// Sets fd_ to -1 after closing, so a second Reset or the destructor never closes the same number
// twice.
void FolderHandle::Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

bool FolderHandle::Open(const std::string& path, int* error, LinkPolicy links) {
    Reset();
    // With kFollow only O_NOFOLLOW is dropped; links in the earlier components of path are
    // followed either way.
    fd_ = open(path.c_str(),
               links == LinkPolicy::kFollow ? kFolderFlags & ~O_NOFOLLOW : kFolderFlags);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    path_ = path;
    return true;
}

bool FolderHandle::OpenChild(const FolderHandle& parent, const std::string& name, int* error) {
    Reset();
    // A closed parent counts as an invalid argument, just like a name that is not plain.
    if (!parent.IsOpen() || !IsPlainName(name)) {
        if (error) *error = EINVAL;
        return false;
    }
    fd_ = openat(parent.fd_, name.c_str(), kFolderFlags);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    // For example "/opt/app" and "lib" give "/opt/app/lib".
    path_ = parent.path_ + "/" + name;
    return true;
}

bool FolderHandle::List(std::vector<FolderEntry>& out) const {
    out.clear();
    if (fd_ < 0) return false;
    // The directory stream takes a descriptor of its own, so this handle stays open.
    const int copy = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return false;
    return ListOpenFolder(copy, out);
}

bool FolderHandle::DeleteEntry(const std::string& name) const {
    // Flag 0 does not remove a folder, so a subfolder makes this fail.
    return fd_ >= 0 && IsPlainName(name) && unlinkat(fd_, name.c_str(), 0) == 0;
}

bool FolderHandle::RemoveSubfolder(const std::string& name) const {
    return fd_ >= 0 && IsPlainName(name) && unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool FolderHandle::DeleteSubtree(const std::string& name) const {
    if (fd_ < 0 || !IsPlainName(name)) return false;
    FolderHandle child;
    int error = 0;
    // OpenChild fails for a link or a file in the folder's place, because of O_NOFOLLOW and
    // O_DIRECTORY.
    if (!child.OpenChild(*this, name, &error)) {
        // A link in the folder's place goes as a link; a file is no folder and stays.
        return EntryStatus(name) == PathStatus::SymbolicLink && DeleteEntry(name);
    }
    std::vector<FolderEntry> entries;
    bool ok = child.List(entries);
    for (const FolderEntry& entry : entries) {
        // Writing the call before "&& ok" keeps it from being skipped after an earlier failure, so
        // every entry is still tried.
        ok = (entry.kind == PathStatus::Folder ? child.DeleteSubtree(entry.name)
                                               : child.DeleteEntry(entry.name)) &&
             ok;
    }
    // The rmdir fails while anything is left inside, so a partial deletion always returns false.
    return RemoveSubfolder(name) && ok;
}

PathStatus FolderHandle::EntryStatus(const std::string& name, unsigned* mode) const {
    struct stat st {};
    if (fd_ < 0 || !IsPlainName(name)) return PathStatus::Unknown;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? PathStatus::Missing : PathStatus::Unknown;
    }
    // Mode is filled before the type checks, so a link gives its own bits as well; 07777 keeps
    // setuid, setgid and sticky.
    if (mode) *mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) return PathStatus::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return PathStatus::Folder;
    if (S_ISREG(st.st_mode)) return PathStatus::File;
    return PathStatus::Other;
}

bool FolderHandle::RenameEntry(const std::string& from, const std::string& to, int* error) const {
    if (fd_ < 0 || !IsPlainName(from) || !IsPlainName(to)) {
        if (error) *error = EINVAL;
        return false;
    }
    // Both names are taken in the same folder, so the rename never leaves it.
    if (renameat(fd_, from.c_str(), fd_, to.c_str()) == 0) return true;
    if (error) *error = errno;
    return false;
}

std::string FolderHandle::EntryPath(const std::string& name) const {
    // The check avoids "//name" when the handle is the root folder.
    return path_ == "/" ? "/" + name : path_ + "/" + name;
}

// Any descriptor held so far is closed first; from here on the handle owns fd and closes it.
void FolderHandle::Adopt(int fd, std::string path) {
    Reset();
    fd_ = fd;
    path_ = std::move(path);
}

namespace {

// Copies the regular file name of from to the new file toName of to; the copy is removed again
// when a step fails.
bool CopyEntry(const FolderHandle& from, const std::string& name, const FolderHandle& to,
               const std::string& toName, int* error) {
    const auto fail = [error](int value) {
        if (error) *error = value;
        return false;
    };
    // O_NOFOLLOW makes a link named name fail instead of copying its target.
    const int in = openat(from.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fail(errno);
    struct stat st {};
    // The type is checked on the descriptor already open, so it is the same file that is then
    // read.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return fail(EINVAL);
    }
    // O_EXCL makes an existing toName fail with EEXIST, so nothing is overwritten; the new file
    // gets the source's rwx bits less the umask.
    const int out = openat(to.Descriptor(), toName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int code = errno;
        close(in);
        return fail(code);
    }
    bool ok = true;
    int code = 0;
    char block[65536];
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 is end of file and ends the copy with ok still true.
        if (got <= 0) {
            if (got < 0) {
                ok = false;
                code = errno;
            }
            break;
        }
        // Loops over short writes until the whole block is written, retrying on EINTR.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = write(out, block + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                ok = false;
                code = errno;
            } else {
                done += put;
            }
        }
        if (!ok) break;
    }
    close(in);
    // A failing close of the output counts, but only when no earlier error code is held, so the
    // first error is the one reported.
    if (close(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        // Removes the incomplete copy, so a failure leaves no half-written file in to.
        unlinkat(to.Descriptor(), toName.c_str(), 0);
        return fail(code);
    }
    return true;
}

}  // namespace

bool MoveEntry(const FolderHandle& from, const std::string& name, const FolderHandle& to,
               const std::string& toName, int* error) {
    if (!from.IsOpen() || !to.IsOpen() || !IsPlainName(name) || !IsPlainName(toName)) {
        if (error) *error = EINVAL;
        return false;
    }
    // RENAME_NOREPLACE fails with EEXIST when toName exists, so no rename overwrites anything.
    if (renameat2(from.Descriptor(), name.c_str(), to.Descriptor(), toName.c_str(),
                  RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EXDEV means the two folders lie on different file systems; only then is the copy tried.
    if (errno != EXDEV) {
        if (error) *error = errno;
        return false;
    }
    if (!CopyEntry(from, name, to, toName, error)) return false;
    // When this unlink fails, the finished copy in to is kept as well as the source.
    if (unlinkat(from.Descriptor(), name.c_str(), 0) != 0) {
        if (error) *error = errno;
        return false;
    }
    return true;
}

}  // namespace platform

namespace platform {

// Relative paths resolve against the current directory; an existing to makes the call fail with
// EEXIST.
bool MoveFolderNoReplace(const std::string& from, const std::string& to, int* error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (error) *error = errno;
    return false;
}

}  // namespace platform
