// The access rights every user of the machine needs on an installation, so that the launcher can
// update it later without administrator rights: owner root, group "users" with read, write and
// (for folders and programs) execute, others read and execute. Folders are setgid and carry a
// default ACL of the same rights, so files the users create later stay writable for the group
// whatever their umask. Built on libacl.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/folder_handle.h"

namespace platform {

// What is applied to every entry; built once.
struct InstallationRights {
    gid_t usersGroup = 0;
};
// Looks up the group; false with the reason when the machine has no group "users".
bool MakeInstallationRights(InstallationRights& out, std::string& error);

// Applies the rights to the open folder itself (owner, mode 2775, default ACL).
bool ApplyRightsToFolder(const InstallationRights& rights, const FolderHandle& folder,
                         std::string& error);
// Applies the rights to the regular file name inside folder (owner, mode 664, or 775 when its
// owner could run it). A link or anything but a regular file is left alone and is failure.
bool ApplyRightsToFile(const InstallationRights& rights, const FolderHandle& folder,
                       const std::string& name, std::string& error);

}  // namespace platform
