/*
 * Chooses the user whose IPC folder this process uses and checks that folder before handing out
 * its path. OpenIpcFolder creates a missing parent and checks it with ParentProblem. It creates
 * the user's folder only when running as that user, then checks the folder with FolderProblem; the
 * first problem found becomes the error. Nothing is cached, so each call repeats every check.
 */
#include "platform/ipc_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/sysroot.h"

namespace platform {
namespace {

constexpr const char* kFolderPrefix = "/tmp/.launcher-ipc-";

// A user id as pkexec writes it: decimal digits, no sign, not the "no user" value.
bool ParseUid(const char* text, std::uint32_t& uid) {
    // Text longer than ten digits cannot fit in 32 bits. With ten digits at most, value stays far
    // inside unsigned long long during the loop.
    if (!text || !*text || std::strlen(text) > 10) return false;
    unsigned long long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    // The all-ones value and anything above it fail, for example "4294967295" or "9999999999".
    if (value >= 0xFFFFFFFFull) return false;
    uid = static_cast<std::uint32_t>(value);
    return true;
}

std::string Octal(mode_t mode) {
    char text[8];
    // Only the permission bits are printed: a folder of mode 041777 shows as 1777.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string Refused(const std::string& path, const std::string& reason) {
    return "the IPC folder \"" + path + "\" is refused: " + reason;
}

// The folder that holds the users' folders: the system's (or the user's own) and, when others
// may write to it, sticky, so nobody else can rename or remove the user's folder.
std::string ParentProblem(const std::string& parent, std::uint32_t user) {
    struct stat st {};
    // stat follows links, so a parent reached through a link is judged by its target.
    if (stat(parent.c_str(), &st) != 0) {
        return Refused(parent, std::string("cannot be examined: ") + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return Refused(parent, "it is not a folder");
    if (st.st_uid != 0 && st.st_uid != user && st.st_uid != geteuid()) {
        return Refused(parent, "it is owned by uid " + std::to_string(st.st_uid) +
                                   ", neither by root nor by uid " + std::to_string(user));
    }
    // For example, 1777 passes because it is sticky, 0777 is refused, and 0755 needs no sticky
    // bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return Refused(
            parent, "others may write to it and it is not sticky (mode " + Octal(st.st_mode) + ")");
    }
    return std::string();
}

std::string FolderProblem(const std::string& path, std::uint32_t user) {
    struct stat st {};
    // lstat is used so that a link in place of the folder is refused instead of followed.
    if (lstat(path.c_str(), &st) != 0) {
        return Refused(path, std::string("cannot be examined: ") + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) return Refused(path, "it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Refused(path, "it is not a folder");
    if (st.st_uid != user) {
        return Refused(path, "it is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
                                 std::to_string(user));
    }
    if ((st.st_mode & 077) != 0) {
        return Refused(
            path, "it is not private to its owner (mode " + Octal(st.st_mode) + ", expected 0700)");
    }
    return std::string();
}

}  // namespace

std::uint32_t IpcUserId() {
    std::uint32_t uid = 0;
    if (getuid() == 0 && geteuid() == 0 && ParseUid(std::getenv("PKEXEC_UID"), uid)) return uid;
    return geteuid();
}

std::string IpcFolderPath() { return MachinePath(kFolderPrefix + std::to_string(IpcUserId())); }

IpcFolder OpenIpcFolder() {
    const std::uint32_t user = IpcUserId();
    const std::string path = IpcFolderPath();
    const std::string parent = path.substr(0, path.rfind('/'));
    IpcFolder folder;
    // A freshly created parent still goes through the same check. A failed creation shows up as
    // the stat error in that check.
    if (!IsDirectory(parent)) CreateFolderPath(parent);
    folder.error = ParentProblem(parent, user);
    if (!folder.ok()) return folder;
    // Only the user makes the user's folder: one made by root for it would not be the user's.
    if (user == geteuid() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        folder.error = Refused(path, std::string("cannot be created: ") + std::strerror(errno));
        return folder;
    }
    // This also runs when mkdir was skipped for a root process serving a user, so a folder that
    // user has not made yet is refused as one that cannot be examined.
    folder.error = FolderProblem(path, user);
    if (folder.ok()) folder.path = path;
    return folder;
}

std::string IpcObjectPath(const std::string& name) {
    const IpcFolder folder = OpenIpcFolder();
    return folder.ok() ? folder.path + "/" + name : std::string();
}

}  // namespace platform
