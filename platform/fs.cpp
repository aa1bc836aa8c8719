/*
 * Path-based helpers for reading, writing, testing, creating and deleting files and folders, and
 * for the permission bits that stand for the read-only and executable attributes. Recursive
 * deletion goes through DeleteContents, which enters each subfolder by descriptor with O_NOFOLLOW
 * and unlinks relative to it, so links met inside are removed as links. SetReadOnly reads the
 * umask through ReadWholeFile on /proc/self/status instead of calling umask(). No function keeps
 * state between calls.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"

namespace platform {
namespace {

constexpr mode_t kAllWrite = S_IWUSR | S_IWGRP | S_IWOTH;

using detail::SetError;

// The umask of this process, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
        const auto at = status.find("\nUmask:");
        if (at != std::string::npos) {
            // The number after "Umask:" is read in octal; strtoul skips the tab in front of it.
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777;
        }
    }
    // Used when the status file cannot be read or has no umask line.
    return 022;
}

// Deletes every entry of the open folder dirFd (closed here). Returns false when any deletion
// failed; goes on with the remaining entries anyway so that as much as possible is removed.
bool DeleteContents(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    // All names are collected before any deletion, so the stream is not read while its folder
    // changes.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names.emplace_back(name);
    }
    if (errno != 0) ok = false;
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child =
                openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // DeleteContents closes child itself, on success and failure alike.
            if (child < 0 || !DeleteContents(child)) ok = false;
            // rmdir is tried even after a failure inside, and then fails if anything is left.
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    // closedir also closes dirFd, which the loop above still used.
    closedir(dir);
    return ok;
}

std::string WithoutTrailingSlashes(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

std::string ToPosixPath(std::string_view windowsStylePath) {
    std::string out(windowsStylePath);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string ToWindowsPath(std::string_view posixPath) {
    std::string out(posixPath);
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::string& out, int* error) {
    std::uint64_t size = 0;
    const int fd = detail::OpenRegularFile(path, &size, error);
    if (fd < 0) return false;
    std::string data;
    // The size from opening is only a reserve hint; reading goes on until read returns 0.
    data.reserve(static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            SetError(error, errno);
            close(fd);
            return false;
        }
    }
    close(fd);
    // out is replaced only on success; on failure it keeps what it held.
    out = std::move(data);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view data, int* error) {
    struct stat st {};
    // stat follows links, so a link to a read-only file is refused too.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & kAllWrite) == 0) {
        SetError(error, EACCES);
        return false;
    }
    // New files get 0666 less the umask; an existing file keeps its bits.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, errno);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SetExecutable(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    // Shifting the read bits right by two turns each into the execute bit of the same class: for
    // example 0644 gives 0444 >> 2 = 0111, so the file becomes 0755.
    return chmod(path.c_str(), (st.st_mode & 07777) | (read >> 2)) == 0;
}

bool ApplyExecuteBits(const std::string& path, std::uint32_t mode) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // For example a file at 0666 and mode 0755 give kept 0664 and execute 0111, so 0775.
    const mode_t kept = st.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH);
    const mode_t execute = static_cast<mode_t>(mode) & (S_IXUSR | S_IXGRP | S_IXOTH);
    return chmod(path.c_str(), kept | execute) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        mode &= ~kAllWrite;
    } else {
        // With umask 022 this adds only 0200; with umask 002 it adds 0220.
        mode |= S_IWUSR | (kAllWrite & ~CurrentUmask());
    }
    // When the bits are already right, true is returned without a chmod.
    return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}

bool IsReadOnly(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & kAllWrite) == 0;
}

bool DeleteFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

bool CreateFolderPath(const std::string& path) {
    const std::string p = WithoutTrailingSlashes(path);
    if (p.empty()) return false;
    // Each prefix ending before a '/' (the leading '/' of an absolute path excluded), then p.
    for (std::size_t pos = 0;;) {
        // Searching from pos + 1 skips a leading '/', so "/a/b" first gives the prefix "/a" and
        // then "/a/b" itself when find returns npos.
        pos = p.find('/', pos + 1);
        const std::string part = p.substr(0, pos);
        if (part.back() != '/') {  // "a//b" gives the prefix "a/" once more: nothing to do
            struct stat st {};
            if (stat(part.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
            } else if (errno != ENOENT) {
                return false;
            } else if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(part))) {
                return false;
            }
        }
        if (pos == std::string::npos) return true;
    }
}

bool DeleteTree(const std::string& path) {
    const std::string p = WithoutTrailingSlashes(path);
    if (p.empty() || p == "/") return false;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return unlink(p.c_str()) == 0;
    if (!S_ISDIR(st.st_mode)) return false;
    // O_NOFOLLOW refuses a link swapped in after the lstat above.
    const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool contentsGone = fd >= 0 && DeleteContents(fd);
    // rmdir is tried even when the contents could not all be removed, and then fails because the
    // folder is not empty.
    return rmdir(p.c_str()) == 0 && contentsGone;
}

bool FolderIsEmpty(const std::string& path) {
    struct stat st {};
    // A missing path and a non-folder both count as empty.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        // The buffer is doubled on ERANGE until the path fits; any other error gives an empty
        // string.
        if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
