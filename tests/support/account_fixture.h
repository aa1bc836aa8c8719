// A fixture for tests that run the launcher as ordinary accounts with real pkexec and polkitd.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/account_users.h"
#include "support/polkit_answers.h"
#include "support/temp_dir.h"

namespace testing_support {

// The hermetic machine of IsolatedSystemTest, shared by root (the test) and test accounts (the
// players). It owns the test folder's layout and this process's acting environment; the test's
// thread calls it.
//
//   <test folder>               root, 0755: the accounts may pass through
//   <test folder>/sys           LAUNCHER_SYSTEM_ROOT: root, 0755; sys/tmp 1777 (the IPC folders)
//   <test folder>/users/<name>  an account's home (.config, .local/share, Desktop, Downloads) and
//                               its TMPDIR, owned by it, 0700: HomeOf
//
// SetUp skips the test when this process is not root and fails it when polkit cannot be made
// ready (PolkitReady). A fixture deriving from this one calls AccountSystemTest::SetUp() first
// and returns when IsSkipped() or HasFatalFailure().
//
// Accounts are named per test (Account): tests that ctest runs at the same time never share an
// account, its groups or its polkit answers.
//
// Reaching an account's windows: the IPC layer lets a root process whose environment holds
// PKEXEC_UID use that user's IPC folder and accept its peers (platform/ipc_folder.h). ActAs(x)
// sets PKEXEC_UID to x's uid, so platform::EnumWindows, PostMessage and SendMessage from the test
// reach x's launcher; it also points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR at x's, so
// platform calls read x's user hive and menus. Files this process writes there stay root's: make
// an account's files by running a program as it (SpawnAs). ActAsRoot returns to the test's own.
class AccountSystemTest : public IsolatedSystemTest {
protected:
    void SetUp() override;
    // Ends whatever the test's accounts still run (and anything started from the test folder,
    // such as a helper pkexec ran as root), saying what it found, before the folder goes: a
    // program left behind would hold the test's output open and outlive the test.
    void TearDown() override;

    // The account for `role` (lower-case letters and digits, at most 21) in this test:
    // kTestAccountPrefix + role + "-" + six hex digits of the test's full name, made when missing,
    // in the groups of groupRoles (GroupName). Throws when it cannot be made.
    TestAccount Account(const std::string& role, const std::vector<std::string>& groupRoles = {});
    // The test group for `role` in this test (same naming) and its gid, made when missing.
    std::string GroupName(const std::string& role) const;
    std::uint32_t Group(const std::string& role);

    // The account's folders in this test, made on first use.
    const AccountHome& HomeOf(const TestAccount& account);
    // SpawnAs(HomeOf(account), ...): the program's pid, -1 when it cannot start.
    int SpawnAs(const TestAccount& account, const std::string& exe, std::string_view commandLine,
                const std::string& workingDirectory = "",
                const std::vector<std::string>& extraEnv = {});

    void ActAs(const TestAccount& account);
    void ActAsRoot();

    std::string SystemRoot() const { return root_ / "sys"; }

private:
    std::string NameFor(const std::string& role) const;

    std::map<std::string, AccountHome> homes_;  // by account name
    std::vector<std::uint32_t> uids_;           // every account this test used
    std::optional<ScopedEnv> actingUid_;
    std::optional<ScopedEnv> actingHome_;
    std::optional<ScopedEnv> actingConfig_;
    std::optional<ScopedEnv> actingData_;
    std::optional<ScopedEnv> actingTmp_;
};

}  // namespace testing_support
