/*
 * Recognises the two leftover name forms, takes the writer's process id from them, and walks the
 * installation removing the files of dead processes. RemoveLeftovers opens the root, and Clean
 * lists each folder and recurses into subfolders through child handles. A file is deleted only
 * when its name yields a pid that is not alive and fstatat, without following links, shows a
 * regular file of the effective user. Removed paths are reported through the callback as they go.
 */
#include "platform/leftovers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/folder_list.h"

namespace platform {

namespace {

constexpr std::string_view kUnpackPrefix = ".unpack-";
constexpr std::string_view kUnpackSuffix = ".tmp";
constexpr std::string_view kDurableSuffix = ".new";
// Folders deeper than this are not entered: an installation is far shallower, and the walk stays
// bounded on a tree made to be deep.
constexpr int kMaxDepth = 64;

bool IsDigits(std::string_view text) {
    // Ten digits at most are enough for any positive int.
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool IsHex(std::string_view text) {
    for (const char c : text) {
        // Only lower-case hex passes. An empty text also passes, so the caller checks the length
        // first.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

int ToPid(std::string_view digits) {
    long value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    // Zero, and anything beyond int's range, gives 0, the value that means no owner. For example,
    // "0" and "9999999999" both give 0.
    return value > 0 && value <= 0x7fffffff ? static_cast<int>(value) : 0;
}

// "<pid>-<n>" of an unpack name.
int UnpackPid(std::string_view name) {
    if (name.size() <= kUnpackPrefix.size() + kUnpackSuffix.size() ||
        name.substr(0, kUnpackPrefix.size()) != kUnpackPrefix ||
        name.substr(name.size() - kUnpackSuffix.size()) != kUnpackSuffix) {
        return 0;
    }
    const std::string_view middle = name.substr(
        kUnpackPrefix.size(), name.size() - kUnpackPrefix.size() - kUnpackSuffix.size());
    // For example, ".unpack-123-4.tmp" has the middle "123-4", the dash at index 3, and pid 123.
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || !IsDigits(middle.substr(0, dash)) ||
        !IsDigits(middle.substr(dash + 1))) {
        return 0;
    }
    return ToPid(middle.substr(0, dash));
}

// ".<target>.<pid>-<n>-<8 hex>.new" of a durable replace.
int DurablePid(std::string_view name) {
    if (name.size() < 2 || name.front() != '.' || name.size() <= kDurableSuffix.size() ||
        name.substr(name.size() - kDurableSuffix.size()) != kDurableSuffix) {
        return 0;
    }
    const std::string_view body = name.substr(0, name.size() - kDurableSuffix.size());
    // rfind is used because the target may itself hold dots, so the tag is what follows the last
    // one. For example, ".a.b.77-3-0123abcd.new" gives the tag "77-3-0123abcd" and pid 77.
    const std::size_t dot = body.rfind('.');
    if (dot == std::string_view::npos || dot < 2)
        return 0;  // a target name of one character at least
    const std::string_view tag = body.substr(dot + 1);
    const std::size_t first = tag.find('-');
    const std::size_t second = first == std::string_view::npos ? first : tag.find('-', first + 1);
    if (second == std::string_view::npos || !IsDigits(tag.substr(0, first)) ||
        !IsDigits(tag.substr(first + 1, second - first - 1)) || tag.size() - second - 1 != 8 ||
        !IsHex(tag.substr(second + 1))) {
        return 0;
    }
    return ToPid(tag.substr(0, first));
}

// The current process counts as alive, so its own files are never removed.
bool ProcessAlive(int pid) {
    // EPERM: it exists, under another user.
    return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

int Clean(const FolderHandle& folder, int depth,
          const std::function<void(const std::string&)>& removed) {
    std::vector<FolderEntry> entries;
    if (!folder.List(entries)) return 0;
    int count = 0;
    for (const FolderEntry& entry : entries) {
        if (entry.kind == PathStatus::Folder) {
            FolderHandle child;
            // Depth starts at 0 for root, so folders down to kMaxDepth levels below it are still
            // listed. Deeper ones are skipped, not failed.
            if (depth < kMaxDepth && child.OpenChild(folder, entry.name)) {
                count += Clean(child, depth + 1, removed);
            }
            continue;
        }
        if (entry.kind != PathStatus::File) continue;
        const int pid = LeftoverOwnerPid(entry.name);
        if (pid == 0 || ProcessAlive(pid)) continue;
        struct stat st {};
        // The entry is checked again through the folder's descriptor because the listed kind may
        // be stale. Only the user's own regular files are removed.
        if (fstatat(folder.Descriptor(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            continue;
        }
        if (folder.DeleteEntry(entry.name)) {
            ++count;
            if (removed) removed(folder.EntryPath(entry.name));
        }
    }
    return count;
}

}  // namespace

std::string UnpackTemporaryName(int pid, unsigned n) {
    return std::string(kUnpackPrefix) + std::to_string(pid) + "-" + std::to_string(n) +
           std::string(kUnpackSuffix);
}

int LeftoverOwnerPid(std::string_view name) {
    const int pid = UnpackPid(name);
    return pid != 0 ? pid : DurablePid(name);
}

int RemoveLeftovers(const std::string& root,
                    const std::function<void(const std::string&)>& removed) {
    FolderHandle folder;
    // The installation as named (it may be reached through a link); nothing below it is followed.
    if (!folder.Open(root, nullptr, LinkPolicy::kFollow)) return 0;
    return Clean(folder, 0, removed);
}

}  // namespace platform
