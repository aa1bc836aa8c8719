#include "platform/sysroot.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeDirectory() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

std::string SystemRoot() {
    std::string root = EnvOrEmpty("LAUNCHER_SYSTEM_ROOT");
    return root.empty() ? std::string("/") : root;
}

std::string MachinePath(std::string_view absPath) {
    std::string root = SystemRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    std::string path(absPath);
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return root + path;
}

std::string UserConfigDirectory() {
    const std::string xdg = EnvOrEmpty("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    std::string home = HomeDirectory();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string UserTempDirectory() {
    const std::string tmp = EnvOrEmpty("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : tmp;
}

}  // namespace platform
