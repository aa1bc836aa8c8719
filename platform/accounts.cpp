/*
 * Reads account facts from the user database: all home folders, a resolved path, and this
 * process's account name.
 */
#include "platform/accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::vector<std::string> HomeFolders() {
    std::vector<std::string> homes;
    setpwent();
    while (const passwd* entry = getpwent()) {
        // Entries without a home folder are skipped; duplicates shared by several accounts are
        // kept.
        if (entry->pw_dir && *entry->pw_dir) homes.emplace_back(entry->pw_dir);
    }
    endpwent();
    return homes;
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return {};
    return resolved;
}

}  // namespace platform

namespace platform {

std::string AccountName() {
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_name || !*entry->pw_name) return {};
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if it is
    // cut short. Host "pc1" and login "svc" give "pc1\svc".
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return std::string(host) + "\\" + entry->pw_name;
}

}  // namespace platform
