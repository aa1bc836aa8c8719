#include "platform/folder_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fs.h"

namespace platform {

namespace {

// Set once openat2 answered ENOSYS or EPERM: it stays missing for the rest of the process.
std::atomic<bool> kernelMissing{false};
std::atomic<bool> walkForced{false};

void SetError(int* error, int value) {
    if (error) *error = value;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// ELOOP when name in folder is a symbolic link, ENOTDIR otherwise: openat with O_DIRECTORY and
// O_NOFOLLOW does not say which of the two it met.
int ClassifyNotFolder(const FolderHandle& folder, const std::string& name) {
    struct stat st {};
    if (fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    return ENOTDIR;
}

bool Walk(FolderHandle root, const std::vector<std::string>& components, bool create,
          FolderHandle& out, int* error) {
    FolderHandle current = std::move(root);
    for (const std::string& component : components) {
        FolderHandle next;
        int code = 0;
        if (!next.OpenChild(current, component, &code) && code == ENOENT && create) {
            if (mkdirat(current.Descriptor(), component.c_str(), 0777) != 0 && errno != EEXIST) {
                SetError(error, errno);
                return false;
            }
            next.OpenChild(current, component, &code);
        }
        if (!next.IsOpen()) {
            if (code == ELOOP || code == ENOTDIR) code = ClassifyNotFolder(current, component);
            SetError(error, code);
            return false;
        }
        current = std::move(next);
    }
    out = std::move(current);
    return true;
}

// One openat2 call for the whole path; false with kernelMissing set when the kernel has none.
bool OpenWithKernel(const FolderHandle& root, const std::vector<std::string>& components,
                    FolderHandle& out, int* error) {
    std::string joined;
    for (const std::string& component : components) {
        if (!joined.empty()) joined += '/';
        joined += component;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = syscall(SYS_openat2, root.Descriptor(), joined.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd < 0) {
        const int code = errno;
        if (code == ENOSYS || code == EPERM) kernelMissing = true;
        SetError(error, code);
        return false;
    }
    out.Adopt(static_cast<int>(fd), root.Path() + "/" + joined);
    return true;
}

}  // namespace

BeneathResolver CurrentBeneathResolver() {
    return (walkForced || kernelMissing) ? BeneathResolver::kWalk : BeneathResolver::kKernel;
}

void ForceBeneathWalk(bool force) { walkForced = force; }

bool OpenFolderBeneath(const std::string& root, const std::vector<std::string>& components,
                       bool create, FolderHandle& out, int* error) {
    for (const std::string& component : components) {
        if (!IsPlainName(component)) {
            SetError(error, EINVAL);
            return false;
        }
    }
    std::string rootPath = root;
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    FolderHandle rootFolder;
    // The root as named: the installation may be reached through a link, and only what is below
    // it is the installation's own.
    int rootError = 0;
    if (!rootFolder.Open(rootPath, &rootError, LinkPolicy::kFollow)) {
        // A root still to be made (the first unpacking into a new installation) is made as named.
        if (!(rootError == ENOENT && create && CreateFolderPath(rootPath) &&
              rootFolder.Open(rootPath, &rootError, LinkPolicy::kFollow))) {
            SetError(error, rootError);
            return false;
        }
    }
    if (components.empty()) {
        out = std::move(rootFolder);
        return true;
    }
    if (CurrentBeneathResolver() == BeneathResolver::kKernel) {
        int code = 0;
        if (OpenWithKernel(rootFolder, components, out, &code)) return true;
        // A missing folder is made by the walk, which also serves a kernel without openat2.
        if (!(code == ENOENT && create) && !kernelMissing) {
            SetError(error, code);
            return false;
        }
    }
    return Walk(std::move(rootFolder), components, create, out, error);
}

}  // namespace platform
