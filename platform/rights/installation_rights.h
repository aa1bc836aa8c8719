// The access rights an installation gets, so that its players can update it later without
// administrator rights: owner root; the players' group as the group with read and write (and
// execute for folders and programs); the installing account by name in the ACL with the same
// rights; others read and execute. Folders are setgid and carry a default ACL of the same entries,
// so what a player writes later stays writable for the installing account and the group whatever
// the player's umask. Built on libacl. Stateless; called on the assistant's serving thread.
//
// The players' group is the installing account's primary group unless the machine's
// administrator names another in "<system root>/etc/launcher/players-group" (the group's name on
// the first line; the file must be root's, a plain file, and writable by nobody else).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/folder_handle.h"

namespace platform {

// What is applied to every entry; built once per command.
struct InstallationRights {
    uid_t installer = 0;  // the installing account; no entry of its own when it is root
    gid_t players = 0;    // the group of the installation
    std::string playersName;
    bool playersNamed = false;  // the administrator named the group
    // Accounts that were given the installation before (kept when another account is added).
    std::vector<uid_t> earlier;
};

// The machine's file that names the players' group.
std::string PlayersGroupFile();

// Builds the rights for the installing account (whose uid the caller has proved). False with the
// reason when the account or its group is unknown; a players-group file that cannot be trusted
// or names an unknown group is passed over for the primary group, with the reason in *note.
bool MakeInstallationRights(uid_t installer, InstallationRights& out, std::string& error,
                            std::string* note = nullptr);

// What an installation folder was given before: the accounts named in its ACL and its group.
// False when the folder carries no such entries (it was never given to anyone by name).
bool EarlierGrant(const FolderHandle& folder, std::vector<uid_t>& accounts, gid_t& group);
// Keeps the accounts of an earlier grant beside the installer and, unless the administrator
// names the players' group, the folder's group: a second account asking for rights is added, it
// never takes the installation away from the players who had it.
void KeepEarlierGrant(const FolderHandle& folder, InstallationRights& rights);

// The uid of the account "<host>\<login>" (or a plain login name); false when there is none.
bool AccountUid(const std::string& accountName, uid_t& uid);

// Applies the rights to the open folder itself (owner, mode 2775, access and default ACL).
bool ApplyRightsToFolder(const InstallationRights& rights, const FolderHandle& folder,
                         std::string& error);
// Applies the rights to the regular file name inside folder (owner, mode 664, or 775 when its
// owner could run it, and the ACL). A link or anything but a regular file is left alone and is
// failure.
bool ApplyRightsToFile(const InstallationRights& rights, const FolderHandle& folder,
                       const std::string& name, std::string& error);

}  // namespace platform
