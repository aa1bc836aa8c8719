// The folder where a user's named objects meet: every window endpoint, pipe, event and mutex of
// one user lives in "<system root>/tmp/.launcher-ipc-<uid>", a folder private to that user.
//
// Another local user cannot create, replace or even see anything in it. Whoever creates a folder
// of that name first owns it, so the folder is checked before every use: it must be a real
// folder (not a symbolic link) owned by the user with mode 0700, inside a folder that is owned by
// root or the user and is sticky when others may write to it. A folder that fails the check is
// never used; the error names the folder and the reason.
//
// Stateless: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The user whose objects this process uses and whose peers it trusts besides root: the effective
// user, except for a root process started through pkexec, which serves the user who started it
// (PKEXEC_UID). That lets the elevated helper reach the windows and pipes of the launcher that
// started it.
std::uint32_t IpcUserId();

// The folder of IpcUserId(), created (mode 0700) when it is missing and this process runs as that
// user, then checked; a root process serving a user never creates the user's folder.
struct IpcFolder {
    std::string path;   // set when the folder may be used
    std::string error;  // otherwise: the folder and why it is refused
    bool ok() const { return error.empty(); }
};
IpcFolder OpenIpcFolder();

// The folder's path (IpcUserId()'s), without creating or checking anything.
std::string IpcFolderPath();

// The checked folder's path followed by "/" and name; empty when the folder is refused, so that
// nothing is created in, connected to or removed from a folder that is not the user's.
std::string IpcObjectPath(const std::string& name);

}  // namespace platform
