// Names resolved below a folder so that no symbolic link, however late it is swapped in, leads the
// work elsewhere: the folder that holds a name is opened once, and what is done to the name is done
// relative to that open folder. Where the kernel has openat2, a whole path is resolved in one call
// with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; otherwise (older kernels, seccomp filters answering
// ENOSYS or EPERM) each component is opened through its parent with O_NOFOLLOW. Both refuse every
// link below the root, also one that would stay inside.
#pragma once

#include <string>
#include <vector>

#include "platform/folder_handle.h"

namespace platform {

enum class BeneathResolver {
    kKernel,  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
    kWalk,    // one openat(O_NOFOLLOW) per component
};

// The resolver the next call uses: kKernel until openat2 turned out to be missing or filtered
// (remembered for the rest of the process), or while the walk is forced. Any thread.
BeneathResolver CurrentBeneathResolver();
// Makes every later call walk component by component (true) or use the kernel again when it can
// (false). For tests of the fallback; any thread.
void ForceBeneathWalk(bool force);

// Opens the folder named by components (plain names: not empty, no '/', not "." or "..") below the
// folder root. The root is opened as named (it may itself be reached through a link); nothing
// below it is ever followed. With create, missing folders are made on the way (0777 less the
// umask), each through the open parent, and a missing root is made with its parents. False with the
// errno in error: ELOOP for a symbolic link on the way, ENOTDIR for a component that is no folder,
// EXDEV for a name leading out, ENOENT for a missing folder without create, EINVAL for a component
// that is no plain name.
bool OpenFolderBeneath(const std::string& root, const std::vector<std::string>& components,
                       bool create, FolderHandle& out, int* error = nullptr);

}  // namespace platform
