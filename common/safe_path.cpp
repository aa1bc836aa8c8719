#include "common/safe_path.h"

#include <vector>

#include "platform/path_status.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
        const std::string_view component = relativePath.substr(start, end - start);
        if (component == "..") return Refuse(error, "name leads out of the folder", relativePath);
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }
    if (components.empty()) return Refuse(error, "empty name", relativePath);
    return true;
}

}  // namespace

bool IsRelativeInside(std::string_view relativePath, std::string& error) {
    // Called for every file of a manifest: a plain scan, nothing allocated unless refused.
    bool any = false;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
        const std::string_view component = relativePath.substr(start, end - start);
        if (component == "..") break;
        if (!component.empty() && component != ".") any = true;
        start = end + 1;
    }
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

    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    bool checking = true;  // false once a component is missing: nothing below it exists
    for (const std::string_view component : components) {
        path += '/';
        path += component;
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
