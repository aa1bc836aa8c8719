#include "platform/rights/installation_rights.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t kFolderMode = S_ISGID | 0775;
constexpr const char* kDefaultAcl = "u::rwx,g::rwx,o::r-x";

std::string SystemError(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

bool SetOwnerAndMode(int fd, gid_t group, mode_t mode, const std::string& path,
                     std::string& error) {
    if (fchown(fd, 0, group) != 0) {
        error = SystemError("cannot give " + path + " to root:users", errno);
        return false;
    }
    if (fchmod(fd, mode) != 0) {
        error = SystemError("cannot set the mode of " + path, errno);
        return false;
    }
    return true;
}

}  // namespace

bool MakeInstallationRights(InstallationRights& out, std::string& error) {
    const group* users = getgrnam("users");
    if (!users) {
        error = "the machine has no group \"users\"";
        return false;
    }
    out.usersGroup = users->gr_gid;
    return true;
}

bool ApplyRightsToFolder(const InstallationRights& rights, const FolderHandle& folder,
                         std::string& error) {
    const int fd = folder.Descriptor();
    if (!SetOwnerAndMode(fd, rights.usersGroup, kFolderMode, folder.Path(), error)) return false;
    acl_t acl = acl_from_text(kDefaultAcl);
    if (!acl) {
        error = SystemError("cannot build the default ACL", errno);
        return false;
    }
    // The default ACL can be set by path only; the descriptor's own entry in /proc names exactly
    // the open folder, so no link can lead elsewhere.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool set = acl_set_file(self.c_str(), ACL_TYPE_DEFAULT, acl) == 0;
    const int code = errno;
    acl_free(acl);
    if (!set) {
        error = SystemError("cannot set the default ACL of " + folder.Path(), code);
        return false;
    }
    return true;
}

bool ApplyRightsToFile(const InstallationRights& rights, const FolderHandle& folder,
                       const std::string& name, std::string& error) {
    const std::string path = folder.Path() + "/" + name;
    const int fd = openat(folder.Descriptor(), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = SystemError("cannot open " + path, errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        close(fd);
        return false;
    }
    const mode_t mode = (st.st_mode & S_IXUSR) ? 0775 : 0664;
    ok = SetOwnerAndMode(fd, rights.usersGroup, mode, path, error);
    close(fd);
    return ok;
}

}  // namespace platform
