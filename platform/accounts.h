// Facts about the machine's accounts and paths that a program running as root checks before it
// touches a folder named by someone else.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The home folders of every account in the user database. Reads the database with
// setpwent/getpwent, so two threads must not call it at once.
std::vector<std::string> HomeFolders();
// The path with every symbolic link resolved and "." and ".." removed; empty when it cannot be
// resolved (a part is missing or cannot be examined).
std::string CanonicalPath(const std::string& path);

}  // namespace platform

namespace platform {

// The account this process runs for, as "<host name>\<login name>" (the real user); empty when
// the user database has no entry for it.
std::string AccountName();

}  // namespace platform
