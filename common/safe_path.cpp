/*
 * Turns names from packages, manifests and action files into paths under a root folder.
 * SplitRelative does the lexical work for every entry point: it refuses names that could leave any
 * folder and yields the components without "." and empty ones. ResolveInside then checks on disk,
 * prefix by prefix, that no existing component is a symbolic link. ResolveInsideHeld and
 * ResolveFolderInside instead open folders beneath the root through the platform layer and turn
 * its error codes into reasons. Every refusal goes through Refuse, so error reads as a reason, a
 * colon and the name as given.
 */
#include "common/safe_path.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/folder_beneath.h"
#include "platform/path_status.h"

namespace {

// Both separators split a name, so "a\b" and "a/b" give the same components.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only ASCII letters count for a drive prefix such as "C:"; a name like "1:x" passes as an
// ordinary component.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Always returns false, so a caller can return the refusal directly; the error reads e.g.
// "absolute path: /etc".
bool Refuse(std::string& error, std::string reason, std::string_view name) {
    error = std::move(reason);
    error += ": ";
    error += name;
    return false;
}

// The name's components without "." and empty ones; false, with the reason, for a name that
// cannot stay inside any folder.
bool SplitRelative(std::string_view relativePath, std::vector<std::string_view>& components,
                   std::string& error) {
    if (relativePath.find('\0') != std::string_view::npos) {
        return Refuse(error, "name contains a NUL byte", relativePath);
    }
    if (!relativePath.empty() && IsSeparator(relativePath.front())) {
        return Refuse(error, "absolute path", relativePath);
    }
    if (relativePath.size() >= 2 && IsAsciiLetter(relativePath[0]) && relativePath[1] == ':') {
        return Refuse(error, "drive letter", relativePath);
    }
    // One component per pass; the "<=" lets a trailing separator yield one last empty component,
    // e.g. "a/b/" gives "a", "b" and an empty one that is dropped, and the empty name yields only
    // an empty one, so it ends as "empty name".
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
        const std::string_view component = relativePath.substr(start, end - start);
        // ".." is refused wherever it stands, even in "a/../b", which would end inside.
        if (component == "..") return Refuse(error, "name leads out of the folder", relativePath);
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }
    if (components.empty()) return Refuse(error, "empty name", relativePath);
    return true;
}

// The components as owned strings, for the platform's resolver.
std::vector<std::string> Owned(const std::vector<std::string_view>& components, std::size_t count) {
    // count is size-1 for the folder above the name or size for the folder itself; components is
    // never empty here, so size-1 cannot wrap.
    return std::vector<std::string>(components.begin(), components.begin() + count);
}

// Maps the error code from opening beneath the root to a reason; any other code keeps its system
// text.
bool RefuseOpen(std::string& error, int code, std::string_view name) {
    switch (code) {
        case ELOOP:
            return Refuse(error, "symbolic link on the way", name);
        case EXDEV:
            return Refuse(error, "name leads out of the folder", name);
        case ENOTDIR:
            return Refuse(error, "a name on the way is no folder", name);
        case ENOENT:
            return Refuse(error, "folder missing on the way", name);
        default:
            return Refuse(
                error, std::string("path cannot be examined (") + std::strerror(code) + ")", name);
    }
}

std::string JoinedPath(const std::string& root, const std::vector<std::string_view>& components) {
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    for (const std::string_view component : components) {
        path += '/';
        path += component;
    }
    return path;
}

}  // namespace

bool IsRelativeInside(std::string_view relativePath, std::string& error) {
    // Called for every file of a manifest: a plain scan, nothing allocated unless refused.
    bool any = false;
    // Repeats SplitRelative's scan without building a vector; a ".." stops the scan with start
    // still within the name, which the check below takes as refusal.
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
        const std::string_view component = relativePath.substr(start, end - start);
        if (component == "..") break;
        if (!component.empty() && component != ".") any = true;
        start = end + 1;
    }
    // Each case that reaches SplitRelative is one it refuses, so it returns false here, reporting
    // the first failing test in its order: NUL byte, absolute name, drive letter, "..", empty
    // name.
    if (start <= relativePath.size() || !any || relativePath.find('\0') != std::string_view::npos ||
        (!relativePath.empty() && IsSeparator(relativePath.front())) ||
        (relativePath.size() >= 2 && IsAsciiLetter(relativePath[0]) && relativePath[1] == ':')) {
        std::vector<std::string_view> components;
        return SplitRelative(relativePath, components, error);  // for the reason
    }
    return true;
}

bool ResolveInside(const std::string& root, std::string_view relativePath, std::string& out,
                   std::string& error) {
    if (root.empty()) return Refuse(error, "no root folder", relativePath);
    std::vector<std::string_view> components;
    if (!SplitRelative(relativePath, components, error)) return false;

    // The root itself is never examined, so it may be a link; only the prefixes built from the
    // components are.
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    bool checking = true;  // false once a component is missing: nothing below it exists
    for (const std::string_view component : components) {
        path += '/';
        path += component;
        // Below a missing or non-folder component nothing can exist, so the rest is only appended:
        // with "a" missing, "a/b/c" still yields root/a/b/c.
        if (!checking) continue;
        switch (platform::GetPathStatusNoFollow(path)) {
            case platform::PathStatus::SymbolicLink:
                return Refuse(error, "symbolic link on the way", relativePath);
            case platform::PathStatus::Unknown:
                return Refuse(error, "path cannot be examined", relativePath);
            case platform::PathStatus::Folder:
                break;
            case platform::PathStatus::Missing:
            case platform::PathStatus::File:
            case platform::PathStatus::Other:
                checking = false;  // nothing can exist below it
                break;
        }
    }
    out = std::move(path);
    return true;
}

bool ResolveInsideHeld(const std::string& root, std::string_view relativePath, bool createFolders,
                       HeldName& out, std::string& error) {
    if (root.empty()) return Refuse(error, "no root folder", relativePath);
    std::vector<std::string_view> components;
    if (!SplitRelative(relativePath, components, error)) return false;
    platform::FolderHandle folder;
    int code = 0;
    // Opens the folder holding the last component, e.g. for "a/b/c.txt" it opens "a/b" beneath
    // root and keeps "c.txt" for the entry check.
    if (!platform::OpenFolderBeneath(root, Owned(components, components.size() - 1), createFolders,
                                     folder, &code)) {
        return RefuseOpen(error, code, relativePath);
    }
    const std::string name(components.back());
    // Only the last entry is examined here: a missing name, a file or a folder are accepted, a
    // link or an unexaminable entry refused.
    switch (folder.EntryStatus(name)) {
        case platform::PathStatus::SymbolicLink:
            return Refuse(error, "symbolic link on the way", relativePath);
        case platform::PathStatus::Unknown:
            return Refuse(error, "path cannot be examined", relativePath);
        default:
            break;
    }
    // out is written only on success; a refusal leaves it as it was.
    out.folder = std::move(folder);
    out.name = name;
    out.path = JoinedPath(root, components);
    return true;
}

bool ResolveFolderInside(const std::string& root, std::string_view relativePath, bool create,
                         platform::FolderHandle& out, std::string& error) {
    if (root.empty()) return Refuse(error, "no root folder", relativePath);
    std::vector<std::string_view> components;
    if (!SplitRelative(relativePath, components, error)) return false;
    int code = 0;
    // Every component names a folder to open, so a trailing separator in the name makes no
    // difference.
    if (!platform::OpenFolderBeneath(root, Owned(components, components.size()), create, out,
                                     &code)) {
        return RefuseOpen(error, code, relativePath);
    }
    return true;
}
