/*
 * Works out and applies the access rights of an installation. MakeInstallationRights picks the
 * installing account and the players' group, taking the administrator's group file when
 * ConfiguredGroup trusts it and the account's primary group otherwise. KeepEarlierGrant then adds
 * the accounts already named in an existing folder's ACL; it must run after MakeInstallationRights
 * because it reads playersNamed. ApplyRightsToFolder and ApplyRightsToFile work on open
 * descriptors: they set root as owner, the players' group, a mode, and an ACL that AclText builds
 * from installer and earlier.
 */
#include "platform/rights/installation_rights.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/sysroot.h"

namespace platform {

namespace {

// The setgid bit makes entries created later in the folder take the folder's group rather than the
// creating player's group.
constexpr mode_t kFolderMode = S_ISGID | 0775;

std::string SystemError(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// The ACL text for an entry whose owner, group and installer get `rights` ("rwx" or "rw-") and
// others `others`.
std::string AclText(const InstallationRights& rights, const char* granted, const char* others) {
    // Root is skipped because it is already the owner, and the installer is added once at the end.
    // Example: installer 1000 and earlier {0, 1000, 1001} with "rwx" and "r-x" give
    // "u::rwx,u:1001:rwx,u:1000:rwx,g::rwx,m::rwx,o::r-x". The mask equals granted, so named
    // entries are never cut down.
    std::string text = std::string("u::") + granted;
    std::vector<uid_t> named;
    for (const uid_t uid : rights.earlier) {
        if (uid != 0 && uid != rights.installer) named.push_back(uid);
    }
    if (rights.installer != 0) named.push_back(rights.installer);
    for (const uid_t uid : named) text += ",u:" + std::to_string(uid) + ":" + granted;
    text += std::string(",g::") + granted + ",m::" + granted + ",o::" + others;
    return text;
}

bool SetAcl(int fd, acl_type_t type, const std::string& text, const std::string& path,
            std::string& error) {
    acl_t acl = acl_from_text(text.c_str());
    if (!acl) {
        error = SystemError("cannot build the ACL " + text, errno);
        return false;
    }
    bool set = false;
    if (type == ACL_TYPE_ACCESS) {
        set = acl_set_fd(fd, acl) == 0;
    } else {
        // The default ACL can be set by path only; the descriptor's own entry in /proc names
        // exactly the open folder, so no link can lead elsewhere.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        set = acl_set_file(self.c_str(), type, acl) == 0;
    }
    // errno is saved before acl_free, which could overwrite it before the message is built.
    const int code = errno;
    acl_free(acl);
    if (!set) {
        error = SystemError(std::string("cannot set the ") +
                                (type == ACL_TYPE_ACCESS ? "ACL" : "default ACL") + " of " + path,
                            code);
    }
    return set;
}

bool SetOwnerAndMode(int fd, const InstallationRights& rights, mode_t mode,
                     const std::string& path, std::string& error) {
    // The owner and group are changed before the mode, because a change of owner can clear the
    // setgid bit that fchmod then sets.
    if (fchown(fd, 0, rights.players) != 0) {
        error = SystemError("cannot give " + path + " to root:" + rights.playersName, errno);
        return false;
    }
    if (fchmod(fd, mode) != 0) {
        error = SystemError("cannot set the mode of " + path, errno);
        return false;
    }
    return true;
}

// The group named by the administrator's file; empty (with the reason in note when the file
// exists) when there is none to trust.
std::string ConfiguredGroup(std::string* note) {
    const std::string path = PlayersGroupFile();
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO in the file's place from blocking the
    // open. A missing file (ENOENT) is the normal case and leaves no note.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && note) *note = SystemError(path + " cannot be read", errno);
        return {};
    }
    struct stat st {};
    // The file is trusted only when it is a regular file owned by root, not writable by group or
    // others, and at most 4096 bytes. Because of that size limit, the single read below gets the
    // whole file.
    const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size <= 4096;
    std::string text;
    if (trusted) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!trusted) {
        if (note) *note = path + " is ignored: it must be a plain file of root's that only root may write";
        return {};
    }
    // Only the first line counts, with its surrounding spaces and tabs trimmed: " players\r\nx"
    // gives "players". With no line end, npos keeps the whole text.
    const std::size_t end = text.find_first_of("\r\n");
    text = text.substr(0, end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    return text;
}

// Retries the reentrant lookup while it reports ERANGE, doubling the buffer 16384, 32768, … up to
// 1 MiB, then stops. The result is nullptr when the name is unknown or the lookup fails.
template <typename Entry, typename Lookup>
Entry* LookUp(Lookup lookup, const char* key, std::vector<char>& buffer, Entry& entry) {
    Entry* found = nullptr;
    buffer.resize(16384);
    while (lookup(key, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found;
}

}  // namespace

// The path lies under SystemRoot(), so a test root redirects it.
std::string PlayersGroupFile() { return MachinePath("/etc/launcher/players-group"); }

bool AccountUid(const std::string& accountName, uid_t& uid) {
    // Only the part after the last backslash is used: "HOST\alice" gives "alice". "HOST\" leaves
    // an empty login and fails.
    const std::size_t slash = accountName.find_last_of('\\');
    const std::string login = slash == std::string::npos ? accountName : accountName.substr(slash + 1);
    if (login.empty()) return false;
    passwd entry{};
    std::vector<char> buffer;
    passwd* found = LookUp<passwd>(getpwnam_r, login.c_str(), buffer, entry);
    if (!found) return false;
    uid = found->pw_uid;
    return true;
}

bool MakeInstallationRights(uid_t installer, InstallationRights& out, std::string& error,
                            std::string* note) {
    passwd account{};
    std::vector<char> accountBuffer(16384);
    passwd* found = nullptr;
    // This lookup uses a fixed 16 KiB buffer with no retry; any failure counts as an unknown
    // account.
    if (getpwuid_r(installer, &account, accountBuffer.data(), accountBuffer.size(), &found) != 0 ||
        !found) {
        error = "the installing account (uid " + std::to_string(installer) + ") is unknown";
        return false;
    }
    out.installer = installer;
    out.players = found->pw_gid;
    out.playersNamed = false;
    const std::string configured = ConfiguredGroup(note);
    // A group named in the file and found wins outright. A named group that does not exist
    // replaces any note from ConfiguredGroup and falls back to the primary group.
    if (!configured.empty()) {
        group entry{};
        std::vector<char> buffer;
        if (group* named = LookUp<group>(getgrnam_r, configured.c_str(), buffer, entry)) {
            out.players = named->gr_gid;
            out.playersName = named->gr_name;
            out.playersNamed = true;
            return true;
        }
        if (note) *note = "the players' group \"" + configured + "\" does not exist";
    }
    group entry{};
    std::vector<char> buffer(16384);
    group* primary = nullptr;
    if (getgrgid_r(out.players, &entry, buffer.data(), buffer.size(), &primary) == 0 && primary) {
        out.playersName = primary->gr_name;
    } else {
        // Without a group entry, the name is the number as text, so messages still name the group.
        out.playersName = std::to_string(out.players);
    }
    return true;
}

bool EarlierGrant(const FolderHandle& folder, std::vector<uid_t>& accounts, gid_t& group) {
    accounts.clear();
    const int fd = folder.Descriptor();
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    acl_t acl = acl_get_fd(fd);
    if (!acl) return false;
    acl_entry_t entry;
    // Only ACL_USER entries carry a uid qualifier. The owner, group, mask and other entries are
    // skipped.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_USER) continue;
        if (auto* uid = static_cast<uid_t*>(acl_get_qualifier(entry))) {
            accounts.push_back(*uid);
            acl_free(uid);
        }
    }
    acl_free(acl);
    group = st.st_gid;
    // An ACL with no named users returns false with accounts emptied, so the caller treats the
    // folder as never granted by name.
    return !accounts.empty();
}

void KeepEarlierGrant(const FolderHandle& folder, InstallationRights& rights) {
    gid_t group = 0;
    if (!EarlierGrant(folder, rights.earlier, group)) return;
    // A group named by the administrator stays in force, and a folder whose group is root (gid 0)
    // is not adopted as the players' group.
    if (rights.playersNamed || group == 0) return;
    rights.players = group;
    char buffer[16384];
    struct group entry {};
    struct group* found = nullptr;
    rights.playersName = getgrgid_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found
                             ? found->gr_name
                             : std::to_string(group);
}

bool ApplyRightsToFolder(const InstallationRights& rights, const FolderHandle& folder,
                         std::string& error) {
    const int fd = folder.Descriptor();
    if (!SetOwnerAndMode(fd, rights, kFolderMode, folder.Path(), error)) return false;
    const std::string text = AclText(rights, "rwx", "r-x");
    // Access is set before default; when the access ACL fails, the default ACL is not tried. The
    // default ACL repeats the same entries, so new entries inherit them.
    return SetAcl(fd, ACL_TYPE_ACCESS, text, folder.Path(), error) &&
           SetAcl(fd, ACL_TYPE_DEFAULT, text, folder.Path(), error);
}

bool ApplyRightsToFile(const InstallationRights& rights, const FolderHandle& folder,
                       const std::string& name, std::string& error) {
    const std::string path = folder.Path() + "/" + name;
    // O_NOFOLLOW makes a link fail the open, O_NONBLOCK keeps a FIFO from blocking, and O_NOCTTY
    // stops a terminal device becoming the controlling terminal.
    const int fd = openat(folder.Descriptor(), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = SystemError("cannot open " + path, errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        close(fd);
        return false;
    }
    // The owner's execute bit decides: mode 0700 gives 0775 with rwx/r-x, and 0644 gives 0664 with
    // rw-/r--.
    const bool program = (st.st_mode & S_IXUSR) != 0;
    ok = SetOwnerAndMode(fd, rights, program ? 0775 : 0664, path, error) &&
         SetAcl(fd, ACL_TYPE_ACCESS, AclText(rights, program ? "rwx" : "rw-", program ? "r-x" : "r--"),
                path, error);
    close(fd);
    return ok;
}

}  // namespace platform
