/*
 * Decides whether the root assistant may treat a path as an install folder, and whether a program
 * lies inside a registered installation. IsAcceptableInstallFolder checks the path's form and
 * refuses symbolic links, the system root, top folders and home folders, judging both the given
 * name and its canonical path. HoldsLauncher and RegisteredSlot tell whether a folder looks like
 * an installation, and InsideRegisteredInstallation combines the registered list with the same
 * acceptability rule.
 */
#include "relaymate/folder_safety.h"

#include "install/install_folder_list.h"
#include "platform/accounts.h"
#include "platform/path_status.h"
#include "platform/sysroot.h"

namespace {

// A lone "/" is kept, so the root never becomes an empty string.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Splits at every slash, which yields empty parts for a leading slash or "//"; both "/opt/./x" and
// "/opt/x/.." are caught.
bool HasDotParts(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // Both "/opt" (slash at index 0) and "opt" (no slash) give "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

bool IsAcceptableInstallFolder(const std::string& given, std::string& reason) {
    if (given.empty() || given.front() != '/') {
        reason = "\"" + given + "\" is not an absolute path";
        return false;
    }
    const std::string folder = WithoutTrailingSlashes(given);
    if (HasDotParts(folder)) {
        reason = "\"" + given + "\" holds \".\" or \"..\"";
        return false;
    }
    // Only the last component is tested for being a link here; links higher up are caught by also
    // judging the canonical path below.
    if (platform::GetPathStatusNoFollow(folder) == platform::PathStatus::SymbolicLink) {
        reason = "\"" + given + "\" is a symbolic link";
        return false;
    }
    const std::string root = WithoutTrailingSlashes(platform::SystemRoot());
    const std::string canonicalRoot = platform::CanonicalPath(root);
    // A folder that does not exist yet is judged by its name; one that exists by both its name
    // and where it really is.
    std::string real = platform::CanonicalPath(folder);
    for (const std::string& path : {folder, real}) {
        // An empty path, as for a folder that cannot be resolved, is skipped.
        if (path.empty()) continue;
        const std::string parent = ParentOf(path);
        for (const std::string& top : {std::string("/"), root, canonicalRoot}) {
            if (top.empty()) continue;
            // Refuses a top folder itself and its direct children. With root "/", both "/" and
            // "/usr" fail, while "/usr/local" passes.
            if (path == top || parent == top) {
                reason = "\"" + given + "\" is the system's root or one of its top folders";
                return false;
            }
        }
        for (const std::string& home : platform::HomeFolders()) {
            if (WithoutTrailingSlashes(home) == path) {
                reason = "\"" + given + "\" is a home folder";
                return false;
            }
        }
    }
    return true;
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

int RegisteredSlot(std::string_view regPath, const std::string& folder) {
    if (regPath.empty()) return -1;
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, regPath);
    return list.Find(folder);
}

bool HoldsLauncher(const std::string& folder, std::string_view launcherName) {
    return IsPlainFileName(launcherName) &&
           platform::GetPathStatusNoFollow(folder + "/" + std::string(launcherName)) ==
               platform::PathStatus::File;
}

bool InsideRegisteredInstallation(std::string_view regPath, const std::string& program) {
    if (regPath.empty() || program.empty() || program.front() != '/' || HasDotParts(program)) {
        return false;
    }
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, regPath);
    list.Load();
    for (const std::string& slot : list.Slots()) {
        // Slots shorter than 4 characters are skipped, the same limit Install uses when adding a
        // folder to the list.
        if (slot.size() < 4) continue;
        const std::string folder = WithoutTrailingSlashes(slot);
        std::string reason;
        // The program must lie strictly below the folder. "/opt/app/bin" is inside "/opt/app", but
        // "/opt/application/x" is not, because the character after the prefix must be a slash.
        if (program.size() > folder.size() + 1 && program.compare(0, folder.size(), folder) == 0 &&
            program[folder.size()] == '/' && IsAcceptableInstallFolder(folder, reason)) {
            return true;
        }
    }
    return false;
}
