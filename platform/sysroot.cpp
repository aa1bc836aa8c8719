#include "platform/sysroot.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The home folder without a trailing '/'; "" for the root folder, so that home + "/x" is a path.
std::string HomePrefix() {
    std::string home = UserHomeDirectory();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home == "/" ? std::string() : home;
}

// The value of XDG_DESKTOP_DIR in a user-dirs.dirs text: "$HOME/x" or "/abs/x" in double quotes
// (backslash escapes the next character); empty when absent or in another form.
std::string DesktopFromUserDirs(const std::string& text, const std::string& home) {
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        static const std::string kKey = "XDG_DESKTOP_DIR=\"";
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = kKey.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            found = home + value.substr(5);
            if (found.empty()) found = "/";
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

// The real uid on the "Uid:" line of /proc/<pid>/status; false when it cannot be read.
bool RealUidOf(int pid, unsigned long& uid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        char* end = nullptr;
        uid = std::strtoul(line.c_str() + 4, &end, 10);
        return end != line.c_str() + 4;
    }
    return false;
}

// pkexec starts its program with an environment of its own, so the elevated helper cannot inherit
// the system root. It takes it from the process that ran pkexec (its parent: pkexec becomes the
// program), but only when that process belongs to the user pkexec names: whoever could set the
// value there is the user who has just been granted administrator rights.
std::string SystemRootOfElevatingUser() {
    const char* pkexecUid = std::getenv("PKEXEC_UID");
    if (getuid() != 0 || geteuid() != 0 || !pkexecUid || !*pkexecUid) return {};
    char* end = nullptr;
    const unsigned long user = std::strtoul(pkexecUid, &end, 10);
    if (*end != '\0') return {};
    const int parent = static_cast<int>(getppid());
    unsigned long parentUid = 0;
    if (parent <= 1 || !RealUidOf(parent, parentUid) || parentUid != user) return {};
    std::ifstream in("/proc/" + std::to_string(parent) + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    static const std::string kKey = "LAUNCHER_SYSTEM_ROOT=";
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t stop = environment.find('\0', start);
        if (stop == std::string::npos) stop = environment.size();
        if (environment.compare(start, kKey.size(), kKey) == 0) {
            const std::string value =
                environment.substr(start + kKey.size(), stop - start - kKey.size());
            return !value.empty() && value.front() == '/' ? value : std::string();
        }
        start = stop + 1;
    }
    return {};
}

}  // namespace

std::string UserHomeDirectory() {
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

std::string SystemRoot() {
    std::string root = EnvOrEmpty("LAUNCHER_SYSTEM_ROOT");
    if (root.empty()) {
        // Looked up once: the parent may end while the helper works, and the helper must keep
        // the root it started with.
        static const std::string elevating = SystemRootOfElevatingUser();
        root = elevating;
    }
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
    return HomePrefix() + "/.config";
}

std::string UserDataDirectory() {
    const std::string xdg = EnvOrEmpty("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    return HomePrefix() + "/.local/share";
}

std::string UserDesktopDirectory() {
    const std::string home = HomePrefix();
    std::ifstream in(UserConfigDirectory() + "/user-dirs.dirs", std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string desktop = DesktopFromUserDirs(text, home);
        if (!desktop.empty()) return desktop;
    }
    return home + "/Desktop";
}

std::string UserTempDirectory() {
    const std::string tmp = EnvOrEmpty("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : tmp;
}

}  // namespace platform
