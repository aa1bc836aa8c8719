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

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

FolderHandle::~FolderHandle() { Reset(); }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void FolderHandle::Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

bool FolderHandle::Open(const std::string& path, int* error) {
    Reset();
    fd_ = open(path.c_str(), kFolderFlags);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    path_ = path;
    return true;
}

bool FolderHandle::OpenChild(const FolderHandle& parent, const std::string& name, int* error) {
    Reset();
    if (!parent.IsOpen() || !IsPlainName(name)) {
        if (error) *error = EINVAL;
        return false;
    }
    fd_ = openat(parent.fd_, name.c_str(), kFolderFlags);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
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
    return fd_ >= 0 && IsPlainName(name) && unlinkat(fd_, name.c_str(), 0) == 0;
}

bool FolderHandle::RemoveSubfolder(const std::string& name) const {
    return fd_ >= 0 && IsPlainName(name) && unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace platform

namespace platform {

bool MoveFolderNoReplace(const std::string& from, const std::string& to, int* error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (error) *error = errno;
    return false;
}

}  // namespace platform
