// The checks Relaymate.exe makes before it works, as root, on a folder or a process named by an
// unprivileged launcher: which folders may never be an installation, whether a folder is a
// registered installation holding the launcher, whether a program lies inside one.
#pragma once

#include <string>
#include <string_view>

// False with the reason for a path that is not absolute, holds "." or ".." parts, is a symbolic
// link, or is (by its name or, when it exists, where it really leads) "/", the system root, a
// folder directly below either of them, or any account's home folder.
bool IsAcceptableInstallFolder(const std::string& folder, std::string& reason);
// A plain file name: not empty, no '/' and not "." or "..".
bool IsPlainFileName(std::string_view name);
// The slot of the folder in the machine's install-folder list under regPath; -1 when it is not
// registered.
int RegisteredSlot(std::string_view regPath, const std::string& folder);
// Whether the folder holds launcherName as a regular file (a link does not count).
bool HoldsLauncher(const std::string& folder, std::string_view launcherName);
// Whether program is a path inside one of the registered installation folders under regPath
// that passes IsAcceptableInstallFolder.
bool InsideRegisteredInstallation(std::string_view regPath, const std::string& program);
