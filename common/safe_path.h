// The one resolver for names that arrive in packages, manifests and action files: turns a name
// relative to a root folder into a path that is certain to stay inside that folder.
#pragma once

#include <string>
#include <string_view>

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
