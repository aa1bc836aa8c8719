/*
 * Implements AccountSystemTest. SetUp requires root and a ready polkit, then sets the test
 * folder's modes. NameFor derives per-test names for accounts and groups. Account and HomeOf make
 * accounts and their folders on demand, record their uids and cache homes by account name. ActAs
 * and ActAsRoot swap this process's environment through optional ScopedEnv guards. TearDown
 * returns to the test's own environment and ends the recorded accounts' processes before the base
 * class cleans up.
 */
#include "support/account_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace testing_support {
namespace {

// Throws std::runtime_error naming the path when chmod fails.
void SetMode(const std::string& path, mode_t mode) {
    if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

}  // namespace

void AccountSystemTest::SetUp() {
    IsolatedSystemTest::SetUp();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: it makes test accounts and runs pkexec through polkitd";
    }
    std::string why;
    // GTEST_FAIL returns from SetUp, so the folders are not prepared when polkit is not ready.
    if (!PolkitReady(why)) GTEST_FAIL() << "polkit is not ready: " << why;
    // The folders root made 0700 (mkdtemp) or under the test's umask.
    SetMode(root_.path(), 0755);
    SetMode(SystemRoot(), 0755);
    std::filesystem::create_directories(SystemRoot() + "/tmp");
    // 01777 sets the sticky bit on a world-writable folder: every account can make its IPC folder
    // in sys/tmp, but none can remove another's.
    SetMode(SystemRoot() + "/tmp", 01777);
    // users stays 0755 so each account can pass through it to its own 0700 home.
    std::filesystem::create_directories(root_ / "users");
    SetMode(root_ / "users", 0755);
}

std::string AccountSystemTest::NameFor(const std::string& role) const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string full =
        test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
    char suffix[8];
    // The hash is masked to 24 bits and printed as exactly six zero-padded hex digits, which fit
    // suffix with its NUL. For example, a masked hash 0xa3f1 gives "00a3f1", so role "player"
    // becomes kTestAccountPrefix + "player-00a3f1". With no running test, the empty name is
    // hashed.
    std::snprintf(suffix, sizeof suffix, "%06zx", std::hash<std::string>{}(full)&0xFFFFFF);
    return std::string(kTestAccountPrefix) + role + "-" + suffix;
}

TestAccount AccountSystemTest::Account(const std::string& role,
                                       const std::vector<std::string>& groupRoles) {
    std::vector<std::string> groups;
    for (const std::string& group : groupRoles) groups.push_back(GroupName(group));
    TestAccount account = EnsureAccount(NameFor(role), groups);
    // TearDown ends the processes of every uid recorded here. Asking for the same account twice
    // records it twice, which does not change the search.
    uids_.push_back(account.uid);
    return account;
}

void AccountSystemTest::TearDown() {
    // Drops any acting guards first, so the base TearDown runs with the test's own environment.
    ActAsRoot();
    // Passing the test folder also catches processes whose executable lies under it, whatever uid
    // they run as.
    for (const std::string& left : EndProcessesOf(uids_, root_.path())) {
        std::fprintf(stderr, "left running at the end of the test, ended: %s\n", left.c_str());
    }
    IsolatedSystemTest::TearDown();
}

// Groups use the account naming, so GroupName(role) equals the name Account(role) would give.
std::string AccountSystemTest::GroupName(const std::string& role) const { return NameFor(role); }

std::uint32_t AccountSystemTest::Group(const std::string& role) {
    return EnsureGroup(GroupName(role));
}

// The first call for a name makes the folders under users/<name>. Later calls return the cached
// entry, and std::map keeps the reference valid.
const AccountHome& AccountSystemTest::HomeOf(const TestAccount& account) {
    auto found = homes_.find(account.name);
    if (found == homes_.end()) {
        found =
            homes_.emplace(account.name, MakeAccountHome(account, root_ / "users/" + account.name))
                .first;
    }
    return found->second;
}

int AccountSystemTest::SpawnAs(const TestAccount& account, const std::string& exe,
                               std::string_view commandLine, const std::string& workingDirectory,
                               const std::vector<std::string>& extraEnv) {
    return testing_support::SpawnAs(HomeOf(account), exe, commandLine, workingDirectory, extraEnv);
}

// ActAsRoot runs first and drops any earlier account's guards before this account's are made, so
// ActAs can switch straight from one account to another.
void AccountSystemTest::ActAs(const TestAccount& account) {
    const AccountHome& who = HomeOf(account);
    ActAsRoot();
    actingUid_.emplace("PKEXEC_UID", std::to_string(account.uid));
    actingHome_.emplace("HOME", who.home);
    actingConfig_.emplace("XDG_CONFIG_HOME", who.configHome);
    actingData_.emplace("XDG_DATA_HOME", who.dataHome);
    actingTmp_.emplace("TMPDIR", who.tmp);
}

void AccountSystemTest::ActAsRoot() {
    // Restored in the reverse order of ActAs.
    actingTmp_.reset();
    actingData_.reset();
    actingConfig_.reset();
    actingHome_.reset();
    actingUid_.reset();
}

}  // namespace testing_support
