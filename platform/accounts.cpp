#include "platform/accounts.h"

#include <pwd.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::vector<std::string> HomeFolders() {
    std::vector<std::string> homes;
    setpwent();
    while (const passwd* entry = getpwent()) {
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
