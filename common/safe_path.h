// The one resolver for names that arrive in packages, manifests and action files: turns a name
// relative to a root folder into a path that is certain to stay inside that folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/folder_handle.h"

// Resolves relativePath (separators '\' or '/') against the POSIX folder root. On success out is
// root, '/', and the name's components joined with '/' ("." and empty components dropped), and
// nothing on the way inside root is a symbolic link. Refused, with a reason in error: an empty
// name, an absolute name, a drive letter, a ".." component, a NUL byte, and any component that
// exists as a symbolic link (the root itself may be one) or cannot be examined. Components that do
// not exist yet are fine: they are created later. Safe to call from any thread.
// The lexical half of ResolveInside: true when the name, relative to any folder, stays inside it
// (no absolute name, drive letter, ".." component or NUL byte, and not empty). Nothing is examined
// on disk.
bool IsRelativeInside(std::string_view relativePath, std::string& error);

bool ResolveInside(const std::string& root, std::string_view relativePath, std::string& out,
                   std::string& error);

// A name resolved inside a root folder and held: the folder that holds it, open, and its last
// component. Whatever is done to the name goes through the open folder (the FolderHandle calls,
// OutputFile::CreateNewAt), so a link swapped in on the way after the resolution leads nowhere.
// Used by one thread at a time.
struct HeldName {
    platform::FolderHandle folder;  // the folder holding the name, open
    std::string name;               // the name's last component in it
    std::string path;               // root, '/', the components: for messages and path callers
};

// As ResolveInside, but the folder holding the name is opened below root without following any
// link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or a component walk with O_NOFOLLOW
// where the kernel has none); with createFolders, missing folders on the way are made. Refused as
// ResolveInside refuses, and also when a folder on the way is missing (without createFolders) or
// is no folder. The name itself may be missing; when it is a symbolic link it is refused.
bool ResolveInsideHeld(const std::string& root, std::string_view relativePath, bool createFolders,
                       HeldName& out, std::string& error);

// The folder named by relativePath (a folder entry, with or without a trailing separator) below
// root, open; made with its parents when create is set. Refused as ResolveInsideHeld.
bool ResolveFolderInside(const std::string& root, std::string_view relativePath, bool create,
                         platform::FolderHandle& out, std::string& error);
