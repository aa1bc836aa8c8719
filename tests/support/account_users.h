// Ordinary accounts of this machine for the tests that run the launcher as a player: made on
// first use and kept (the next test program reuses them), and programs started as one of them.
//
// Every name starts with kTestAccountPrefix: polkit_launcher_tests.rules decides pkexec for these
// accounts only. An account has its own primary group and the test groups asked for, never an
// administrator's group (users, sudo, adm, ...). Making accounts and groups needs root; it is
// serialised across test programs by an flock on /run/launcher-test-accounts.lock (useradd itself
// gives up when another one holds /etc/passwd). Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline constexpr const char* kTestAccountPrefix = "lnch";

struct TestAccount {
    std::string name;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;  // its own primary group
};

// The account `name` (kTestAccountPrefix + lower-case letters, digits, '-' or '_', at most 32
// characters), made with useradd when missing: no home folder made, shell /usr/sbin/nologin, a
// primary group of its own. It is added to the test groups in extraGroups (made when missing,
// names with the prefix too) and keeps any it was given before. Throws std::runtime_error when
// the name is not a test name, a command fails, or the account is in an administrator's group.
TestAccount EnsureAccount(const std::string& name,
                          const std::vector<std::string>& extraGroups = {});
// The gid of the test group `name` (same naming rule), made with groupadd when missing.
std::uint32_t EnsureGroup(const std::string& name);

// The per-user folders of an account in one test: all owned by the account, mode 0700.
struct AccountHome {
    TestAccount account;
    std::string home;        // HOME
    std::string configHome;  // XDG_CONFIG_HOME: home/.config
    std::string dataHome;    // XDG_DATA_HOME: home/.local/share
    std::string desktop;     // home/Desktop
    std::string downloads;   // home/Downloads
    std::string tmp;         // TMPDIR: folder/tmp, beside the home
};
// Makes folder/home (with .config, .local/share, Desktop, Downloads) and folder/tmp for the
// account; `folder` itself is made root-owned 0755 when missing.
AccountHome MakeAccountHome(const TestAccount& account, const std::string& folder);

// The whole environment SpawnAs gives a program, as NAME=value: PATH=/usr/local/bin:/usr/bin:/bin,
// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR (the account's), LAUNCHER_SYSTEM_ROOT (this
// process's, when set), LANG=C.UTF-8, then extraEnv ("NAME=value"; a later value of a name
// overrides an earlier one).
std::vector<std::string> AccountEnvironment(const AccountHome& who,
                                            const std::vector<std::string>& extraEnv = {});

// Starts exe (a path) as the account, like platform::Spawn starts it as this process: argv =
// {exe, SplitCommandLine(commandLine)...}, working directory workingDirectory (empty: this
// process's), and LAUNCHER_COMMAND_LINE=commandLine besides AccountEnvironment(who, extraEnv),
// nothing of this process's environment. The chain setsid -> setpriv (real and effective uid and
// gid, the account's groups) -> env -i -> exe keeps the pid, so the returned pid is exe's own
// and platform::WaitProcess reaps it. setsid: no controlling terminal, as under a desktop, so
// pkexec never prompts on the terminal of whoever runs the tests. -1 when the chain cannot start.
int SpawnAs(const AccountHome& who, const std::string& exe, std::string_view commandLine,
            const std::string& workingDirectory, const std::vector<std::string>& extraEnv = {});

// Ends (SIGKILL) every process whose real uid is one of `uids` or whose executable lies under
// `folder`, and waits up to waitMs for them to be gone. Returns one line per process found,
// "pid uid executable", so a test can say what its programs left running.
std::vector<std::string> EndProcessesOf(const std::vector<std::uint32_t>& uids,
                                        const std::string& folder, int waitMs = 5000);

// Gives path (not what is inside) to the account: owner uid, group its primary group.
void GiveToAccount(const std::string& path, const TestAccount& account);

}  // namespace testing_support
