/*
 * Creates and checks the machine's test accounts and groups with the shadow tools. The changes run
 * under an exclusive file lock that concurrent test processes share. It also lays out an account's
 * folders and runs or ends programs as the accounts. EnsureAccount checks the name, makes the
 * wanted groups and runs useradd when the user is missing. It runs usermod for each group still
 * lacking, then throws for uid or gid 0 or membership in an admin group. SpawnAs runs a program
 * through setsid, setpriv and env -i. EndProcessesOf finds processes by real uid or executable
 * path and kills them.
 */
#include "support/account_users.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/process.h"

namespace testing_support {
namespace {

// The file lives in /run, so every test process using this code takes the same lock for account
// and group changes.
constexpr const char* kAccountsLock = "/run/launcher-test-accounts.lock";

// Groups that would make a test account more than an ordinary player.
constexpr const char* kAdminGroups[] = {"root",  "sudo",  "adm",    "wheel", "admin",
                                        "staff", "users", "shadow", "disk",  "polkitd"};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("test accounts: " + what);
}

// Accepts the prefix followed by at least one character, at most 32 in all, with only [a-z0-9_-]
// throughout, the prefix included. kTestAccountPrefix + "player-00a3f1" passes; a capital letter
// or a dot throws.
void CheckTestName(const std::string& name) {
    const std::string prefix = kTestAccountPrefix;
    const bool ok =
        name.size() > prefix.size() && name.size() <= 32 &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
    if (!ok) Fail("\"" + name + "\" is not a test name (" + prefix + "[a-z0-9_-]*, at most 32)");
}

// Holds the accounts lock from construction to destruction.
class AccountsLock {
public:
    // O_CLOEXEC keeps the tools spawned under the lock, such as useradd, from inheriting the
    // descriptor and holding the flock after this object is gone.
    AccountsLock() : fd_(open(kAccountsLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0)
            Fail(std::string("cannot open ") + kAccountsLock + ": " + std::strerror(errno));
        // Blocks until other holders release the lock, retrying when a signal interrupts the wait.
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) Fail(std::string("cannot lock ") + kAccountsLock);
        }
    }
    // Closing the only descriptor releases the flock.
    ~AccountsLock() { close(fd_); }
    AccountsLock(const AccountsLock&) = delete;
    AccountsLock& operator=(const AccountsLock&) = delete;

private:
    int fd_;
};

std::optional<passwd> FindUser(const std::string& name, std::string& buffer) {
    // The returned entry's strings point into buffer, which is why the caller passes it in and
    // must keep it alive. An entry larger than 16 KiB makes getpwnam_r fail and reads as a missing
    // user.
    buffer.assign(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return entry;
}

// Only the gid is returned, so the buffer can be local.
std::optional<std::uint32_t> FindGroup(const std::string& name) {
    std::string buffer(16384, '\0');
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return entry.gr_gid;
}

// Falls back to the gid as text when the group is unknown, which matches none of the admin names.
std::string GroupName(gid_t gid) {
    std::string buffer(16384, '\0');
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::to_string(gid);
    }
    return entry.gr_name;
}

// The groups of the account as the system gives them at login (primary first).
std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
    // getgrouplist returns -1 when the array is too small and sets count to the number needed.
    // With 40 groups, the first call fails with count 40, the vector grows to 41, the retry
    // succeeds with count 40, and the vector is cut back to 40.
    int count = 32;
    std::vector<gid_t> groups(count);
    while (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 1);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

// Throws when the tool cannot start, does not finish within 60000 ms, or exits non-zero. exitCode
// stays -1 when no exit was reported.
void Run(const std::string& tool, const std::vector<std::string>& args) {
    const int pid = platform::Spawn(tool, platform::JoinCommandLine(args));
    int exitCode = -1;
    if (pid <= 0 || !platform::WaitProcess(pid, 60000, &exitCode) || exitCode != 0) {
        Fail(tool + " " + platform::JoinCommandLine(args) + " failed (exit " +
             std::to_string(exitCode) + ")");
    }
}

// The caller holds AccountsLock. The group is looked up, made with groupadd when missing, and
// looked up again. Fail never returns, so the function does not end without a value.
std::uint32_t EnsureGroupLocked(const std::string& name) {
    CheckTestName(name);
    if (const auto gid = FindGroup(name)) return *gid;
    Run("/usr/sbin/groupadd", {name});
    if (const auto gid = FindGroup(name)) return *gid;
    Fail("group " + name + " is missing after groupadd");
}

// create_directories also makes missing parents, but only path itself gets the owner and mode.
// chmod runs after the owner change, so the mode does not depend on the umask.
void MakeFolder(const std::string& path, const TestAccount* owner, mode_t mode) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) Fail("cannot make " + path + ": " + ec.message());
    if (owner) GiveToAccount(path, *owner);
    if (chmod(path.c_str(), mode) != 0) Fail("cannot chmod " + path);
}

}  // namespace

// Takes the lock for a single group. EnsureAccount takes it once and calls EnsureGroupLocked
// directly.
std::uint32_t EnsureGroup(const std::string& name) {
    AccountsLock lock;
    return EnsureGroupLocked(name);
}

// The name is checked before the lock is taken, so a bad name fails without waiting. Group names
// are checked inside EnsureGroupLocked.
TestAccount EnsureAccount(const std::string& name, const std::vector<std::string>& extraGroups) {
    CheckTestName(name);
    AccountsLock lock;
    std::vector<gid_t> wanted;
    for (const std::string& group : extraGroups) wanted.push_back(EnsureGroupLocked(group));

    std::string buffer;
    // useradd makes no home, since MakeAccountHome lays it out, and gives the user a private group
    // of its own name and the nologin shell. Extra groups go as one comma list: {"a","b"} gives
    // --groups a,b.
    if (!FindUser(name, buffer)) {
        std::vector<std::string> args = {"--no-create-home", "--user-group", "--shell",
                                         "/usr/sbin/nologin"};
        if (!extraGroups.empty()) {
            std::string list;
            for (const std::string& group : extraGroups) list += (list.empty() ? "" : ",") + group;
            args.insert(args.end(), {"--groups", list});
        }
        args.push_back(name);
        Run("/usr/sbin/useradd", args);
    }
    // Looked up again because useradd may have just made the account. buffer holds the strings
    // entry points into.
    const std::optional<passwd> entry = FindUser(name, buffer);
    if (!entry) Fail("account " + name + " is missing after useradd");
    TestAccount account{name, entry->pw_uid, entry->pw_gid};
    if (account.uid == 0 || account.gid == 0) Fail("account " + name + " has root's uid or gid");

    // An account made by an earlier test may lack a group. wanted[i] and extraGroups[i] line up by
    // index, and --append adds only the missing group.
    std::vector<gid_t> groups = GroupsOf(name, account.gid);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (std::find(groups.begin(), groups.end(), wanted[i]) == groups.end()) {
            Run("/usr/sbin/usermod", {"--append", "--groups", extraGroups[i], name});
        }
    }
    // Recomputed after usermod. Any membership in an admin group, primary or supplementary,
    // throws.
    groups = GroupsOf(name, account.gid);
    for (const gid_t gid : groups) {
        const std::string group = GroupName(gid);
        for (const char* admin : kAdminGroups) {
            if (group == admin) Fail("account " + name + " is in the group " + group);
        }
    }
    return account;
}

// The per-account folder is 0755 and owned by this process; everything inside belongs to the
// account and is 0700. .local is listed before dataHome, so it is made and given to the account
// rather than left behind as a parent of dataHome.
AccountHome MakeAccountHome(const TestAccount& account, const std::string& folder) {
    MakeFolder(folder, nullptr, 0755);
    AccountHome who;
    who.account = account;
    who.home = folder + "/home";
    who.configHome = who.home + "/.config";
    who.dataHome = who.home + "/.local/share";
    who.desktop = who.home + "/Desktop";
    who.downloads = who.home + "/Downloads";
    who.tmp = folder + "/tmp";
    for (const std::string& path : {who.home, who.configHome, who.home + "/.local", who.dataHome,
                                    who.desktop, who.downloads, who.tmp}) {
        MakeFolder(path, &account, 0700);
    }
    return who;
}

// Built from scratch: a fixed PATH, the account's folders, LAUNCHER_SYSTEM_ROOT only when this
// process has it, and LANG. extraEnv comes last, so under env's left-to-right assignments it can
// override the earlier entries.
std::vector<std::string> AccountEnvironment(const AccountHome& who,
                                            const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + who.home,
        "XDG_CONFIG_HOME=" + who.configHome,
        "XDG_DATA_HOME=" + who.dataHome,
        "TMPDIR=" + who.tmp,
    };
    if (const char* sysroot = std::getenv("LAUNCHER_SYSTEM_ROOT")) {
        env.push_back(std::string("LAUNCHER_SYSTEM_ROOT=") + sysroot);
    }
    env.push_back("LANG=C.UTF-8");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

int SpawnAs(const AccountHome& who, const std::string& exe, std::string_view commandLine,
            const std::string& workingDirectory, const std::vector<std::string>& extraEnv) {
    // env would take a program path with '=' for one more variable.
    if (exe.empty() || exe[0] != '/' || exe.find('=') != std::string::npos) {
        // An empty or relative path is rejected too, reported as EINVAL with -1, like a failed
        // start.
        errno = EINVAL;
        return -1;
    }
    // setsid starts a new session. setpriv sets real and effective uid and gid and the account's
    // supplementary groups. env -i clears the environment and sets only what follows. For uid 1001
    // the chain reads: setsid setpriv --reuid=1001 --regid=1001 --init-groups -- env -i PATH=...
    // exe args.
    std::vector<std::string> args = {"/usr/bin/setpriv",
                                     "--reuid=" + std::to_string(who.account.uid),
                                     "--regid=" + std::to_string(who.account.gid),
                                     "--init-groups",
                                     "--",
                                     "/usr/bin/env",
                                     "-i"};
    for (const std::string& value : AccountEnvironment(who, extraEnv)) args.push_back(value);
    // The program also gets the unsplit command line in LAUNCHER_COMMAND_LINE, besides the split
    // arguments after exe.
    args.push_back("LAUNCHER_COMMAND_LINE=" + std::string(commandLine));
    args.push_back(exe);
    for (const std::string& arg : platform::SplitCommandLine(commandLine)) args.push_back(arg);
    platform::SpawnOptions options;
    options.workingDirectory = workingDirectory;
    return platform::Spawn("/usr/bin/setsid", platform::JoinCommandLine(args), options);
}

namespace {

// The real uid of a running process, nullopt when it is gone or unreadable.
std::optional<std::uint32_t> RealUidOf(int pid) {
    // The first number on the Uid: line is the real uid. stoul skips the tab before it and stops
    // at the next field.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0)
            return static_cast<std::uint32_t>(std::stoul(line.substr(4)));
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> EndProcessesOf(const std::vector<std::uint32_t>& uids,
                                        const std::string& folder, int waitMs) {
    // The trailing slash keeps a folder /t/a from matching executables under /t/ab.
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    const auto matching = [&] {
        std::vector<std::pair<int, std::string>> found;
        std::vector<int> ids;
        platform::ListProcessIds(ids);
        for (const int pid : ids) {
            // This process is skipped: it runs as root and could match the folder prefix through
            // no uid.
            if (pid == getpid()) continue;
            const std::optional<std::uint32_t> uid = RealUidOf(pid);
            // A process that exits between listing and reading is skipped.
            if (!uid) continue;
            const std::string exe = platform::ExecutablePathOf(pid);
            const bool ours = std::find(uids.begin(), uids.end(), *uid) != uids.end() ||
                              (!prefix.empty() && exe.compare(0, prefix.size(), prefix) == 0);
            if (ours)
                found.emplace_back(pid,
                                   std::to_string(pid) + " " + std::to_string(*uid) + " " + exe);
        }
        return found;
    };
    std::vector<std::string> report;
    // The first pass reports each match once and kills it; the loop below only polls.
    for (const auto& [pid, line] : matching()) {
        report.push_back(line);
        kill(pid, SIGKILL);
    }
    // Every 50 ms, up to waitMs, anything still matching is killed again, such as a child forked
    // just before its parent died.
    for (int waited = 0; waited < waitMs && !matching().empty(); waited += 50) {
        for (const auto& process : matching()) kill(process.first, SIGKILL);
        usleep(50 * 1000);
    }
    return report;
}

// lchown changes a symbolic link itself rather than its target.
void GiveToAccount(const std::string& path, const TestAccount& account) {
    if (lchown(path.c_str(), account.uid, account.gid) != 0) {
        Fail("cannot give " + path + " to " + account.name + ": " + std::strerror(errno));
    }
}

}  // namespace testing_support
