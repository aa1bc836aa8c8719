// The assistant's folder walks and checks, in this process (running as root, as the tests do).
#include "relaymate/folder_work.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/fs.h"
#include "platform/rights/installation_rights.h"
#include "relaymate/folder_safety.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileOrDie;

// Fixture whose reporter and cancel flag are shared with ctx_, so a progress message can set the
// flag in the middle of a walk. ctx_ must stay declared after cancel_ and reporter_: members are
// built in declaration order, and ctx_ is built from both.
class FolderWorkTest : public testing_support::IsolatedSystemTest {
protected:
    std::atomic<bool> cancel_{false};
    int progressMessages_ = 0;
    bool cancelOnProgress_ = false;
    // Only messages whose WPARAM is 5 count as progress; any other message is ignored. When
    // cancelOnProgress_ is set, the flag is raised inside the callback, so the walk meets it at
    // its next cancel check.
    CReporter reporter_{[this](platform::UINT, platform::WPARAM w, platform::LPARAM) {
                            if (w != 5) return;
                            ++progressMessages_;
                            if (cancelOnProgress_) cancel_ = true;
                        },
                        [] { return 0u; }};
    // The two empty braces leave the first two parts default-built; SetUp fills in the launcher
    // name before each test.
    ServeContext ctx_{{}, {}, cancel_, reporter_};

    // The delete test relies on this name to tell the launcher apart from other files.
    void SetUp() override { ctx_.data.chLauncherName = "Launcher.exe"; }

    // Counts only the folder's direct entries, not the whole tree; directory_iterator throws if
    // the folder is missing.
    static std::size_t EntriesIn(const std::string& folder) {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // lstat describes a symlink itself rather than its target. A failure is recorded as a
    // non-fatal expectation, and a zeroed stat is returned.
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st;
    }
};

// Six files and a total of 6: the first progress message cancels, so exactly one file is gone and
// the call reports failure. This shows the cancel check falls between entries, after the first has
// been deleted.
TEST_F(FolderWorkTest, CancelStopsTheDeleteWalkBetweenTwoEntries) {
    const std::string folder = root_ / "sys/opt/Game";
    fs::create_directories(folder);
    for (int i = 0; i < 6; ++i) WriteFileOrDie(folder + "/f" + std::to_string(i), "x");
    reporter_.SetTotal(6);
    // The first entry's progress message sets the flag: the walk must stop right after it.
    cancelOnProgress_ = true;
    EXPECT_FALSE(DeleteInstallationFolder(folder, ctx_));
    // 6 files minus the one deleted before the walk saw the flag leaves 5.
    EXPECT_EQ(EntriesIn(folder), 5u);
    EXPECT_EQ(progressMessages_, 1);
}

// Links inside the tree point at a folder and a file outside it. Deletion must remove each link
// itself and leave the target's content untouched.
TEST_F(FolderWorkTest, DeleteKeepsTheLauncherForLastAndNeverFollowsLinks) {
    const std::string folder = root_ / "sys/opt/Game";
    const std::string outside = root_ / "sys/srv";
    fs::create_directories(folder + "/sub/deeper");
    fs::create_directories(outside + "/folder");
    WriteFileOrDie(outside + "/folder/kept", "kept");
    WriteFileOrDie(outside + "/file", "kept");
    WriteFileOrDie(folder + "/Launcher.exe", "l");
    // Same name as the launcher, but one level down: to the walk it is an ordinary entry.
    WriteFileOrDie(folder + "/sub/Launcher.exe", "not the launcher");
    WriteFileOrDie(folder + "/sub/deeper/x", "x");
    fs::create_symlink(outside + "/folder", folder + "/sub/to-folder");
    fs::create_symlink(outside + "/file", folder + "/to-file");
    // The total comes from the same walk's count, so the progress covers every entry, links
    // included.
    reporter_.SetTotal(CountEntries(folder, ctx_));
    EXPECT_TRUE(DeleteInstallationFolder(folder, ctx_));
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_EQ(testing_support::ReadFileOrEmpty(outside + "/folder/kept"), "kept");
    EXPECT_EQ(testing_support::ReadFileOrEmpty(outside + "/file"), "kept");
}

// The account the rights are given to in these tests: one that exists on every machine, is not
// root and is not in the group the tests name.
constexpr uid_t kInstaller = 65534;  // nobody

// Whether the account can create a file in the folder: tried by a child that runs as it.
bool AccountCanCreate(uid_t uid, gid_t gid, const std::string& path) {
    // Runs the check in a child so the test process keeps root. Exit 2 means the switch of account
    // failed, 1 means open failed, and only 0 counts as success. A failed fork returns false.
    const pid_t child = fork();
    if (child == 0) {
        // Order matters: supplementary groups and gid must be dropped while still root, because
        // setgid fails once setuid has given up root.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        // O_EXCL makes an existing file count as failure, so each call must name a new path.
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0666);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The permissions of the named user's entry in the path's ACL ("rwx", "rw-", ...); empty when the
// ACL has no entry for that user.
std::string NamedUserEntry(const std::string& path, acl_type_t type, uid_t uid) {
    // No readable ACL of that type gives an empty result, the same as having no entry.
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) return {};
    std::string found;
    acl_entry_t entry;
    // acl_get_entry returns 1 while entries remain and 0 at the end; an error also ends the loop.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        // Entries that are not named users carry no uid qualifier, so they are skipped before one
        // is fetched.
        if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_USER) continue;
        auto* qualifier = static_cast<uid_t*>(acl_get_qualifier(entry));
        // If more than one entry matched, the last one would win.
        if (qualifier && *qualifier == uid) {
            acl_permset_t set;
            acl_get_permset(entry, &set);
            found = std::string(acl_get_perm(set, ACL_READ) ? "r" : "-") +
                    (acl_get_perm(set, ACL_WRITE) ? "w" : "-") +
                    (acl_get_perm(set, ACL_EXECUTE) ? "x" : "-");
        }
        // The qualifier is a copy allocated by libacl, freed on every pass whether or not it
        // matched.
        acl_free(qualifier);
    }
    acl_free(acl);
    return found;
}

// Builds a tree with a secret file reachable only through a symlink. It then checks ownership,
// group, mode and the installer's ACL entry on each real entry, and that the link target is
// unchanged.
TEST_F(FolderWorkTest, RightsGiveTheInstallerAndThePlayersGroupTheTreeAndLeaveLinkTargetsAlone) {
    const group* users = getgrnam("users");
    ASSERT_NE(users, nullptr);
    const std::string folder = root_ / "sys/opt/Game";
    const std::string outside = root_ / "sys/srv/secret";
    fs::create_directories(folder + "/sub");
    fs::create_directories(root_ / "sys/srv");
    WriteFileOrDie(outside, "secret");
    // A mode of 0600 and root's group on the target let any change made through the link show up
    // below.
    ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
    WriteFileOrDie(folder + "/data.pak", "d");
    WriteFileOrDie(folder + "/GameClient.exe", "c");
    // Owner-only execute; the expected 0775 below shows execute is kept and widened to group and
    // others, while plain files get 0664.
    ASSERT_EQ(chmod((folder + "/GameClient.exe").c_str(), 0700), 0);
    WriteFileOrDie(folder + "/sub/more.pak", "m");
    fs::create_symlink(outside, folder + "/sub/link");
    // The administrator names the players' group.
    fs::create_directories(root_ / "sys/etc/launcher");
    WriteFileOrDie(platform::PlayersGroupFile(), "users\n");

    platform::InstallationRights rights;
    std::string error;
    // Uses the players group file written just above, so rights.players is the users group.
    ASSERT_TRUE(platform::MakeInstallationRights(kInstaller, rights, error)) << error;
    ASSERT_TRUE(ApplyRightsTree(folder, rights, ctx_, false, error)) << error;

    struct Expected {
        std::string path;
        mode_t mode;
        const char* installer;
    };
    // Folders also get the setgid bit, so entries made in them later take the folder's group.
    for (const Expected& e : {Expected{folder, S_ISGID | 0775, "rwx"},
                              Expected{folder + "/sub", S_ISGID | 0775, "rwx"},
                              Expected{folder + "/data.pak", 0664, "rw-"},
                              Expected{folder + "/GameClient.exe", 0775, "rwx"},
                              Expected{folder + "/sub/more.pak", 0664, "rw-"}}) {
        const struct stat st = Stat(e.path);
        EXPECT_EQ(st.st_uid, 0u) << e.path;
        EXPECT_EQ(st.st_gid, users->gr_gid) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
        EXPECT_EQ(NamedUserEntry(e.path, ACL_TYPE_ACCESS, kInstaller), e.installer) << e.path;
    }
    // The default ACL on a folder is what hands the installer's entry to entries created in it
    // later.
    EXPECT_EQ(NamedUserEntry(folder + "/sub", ACL_TYPE_DEFAULT, kInstaller), "rwx");
    const struct stat secret = Stat(outside);
    EXPECT_EQ(secret.st_mode & 07777, 0600u);
    // Group 0 and no installer entry prove the rights walk never followed the link.
    EXPECT_EQ(secret.st_gid, 0u);
    EXPECT_EQ(NamedUserEntry(outside, ACL_TYPE_ACCESS, kInstaller), "");

    // The installing account writes through its own entry (it is not in the group), and what is
    // written later stays writable for the group and the installer, whatever the umask.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    // The uid is reused as the gid, so the child is outside the users group and can only write
    // through its named ACL entry.
    EXPECT_TRUE(AccountCanCreate(kInstaller, kInstaller, folder + "/sub/by-installer.dat"));
    // An account with neither an ACL entry nor the group is refused.
    EXPECT_FALSE(AccountCanCreate(kInstaller + 1, kInstaller + 1, folder + "/sub/by-other.dat"));
    // A umask of 022 alone would give 0644. With a default ACL present the umask is not applied,
    // so the mode below is 0664.
    const mode_t old = umask(022);
    const int fd = open((folder + "/sub/new.dat").c_str(), O_CREAT | O_WRONLY, 0666);
    umask(old);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Stat(folder + "/sub/new.dat").st_mode & 0777, 0664u);
    EXPECT_EQ(Stat(folder + "/sub/new.dat").st_gid, users->gr_gid);
    // Inherited from the folder; the mask (the group bits of 0664) leaves it read and write.
    EXPECT_EQ(NamedUserEntry(folder + "/sub/new.dat", ACL_TYPE_ACCESS, kInstaller), "rwx");
}

// The first call records the installer and its primary group; the second call, for uid 0, must not
// drop them. No players group file exists here, so the group stays the installer's primary one.
TEST_F(FolderWorkTest, ASecondAccountAskingForRightsJoinsThePlayersWhoHadThem) {
    const std::string folder = root_ / "sys/opt/Game";
    fs::create_directories(folder + "/sub");
    WriteFileOrDie(folder + "/sub/data.pak", "d");
    const passwd* first = getpwuid(kInstaller);
    ASSERT_NE(first, nullptr);
    std::string error;
    platform::InstallationRights rights;
    ASSERT_TRUE(platform::MakeInstallationRights(kInstaller, rights, error)) << error;
    ASSERT_TRUE(ApplyRightsTree(folder, rights, ctx_, false, error)) << error;
    // Root asks next (its own primary group differs): the first account and the group stay.
    ASSERT_TRUE(platform::MakeInstallationRights(0, rights, error)) << error;
    ASSERT_TRUE(ApplyRightsTree(folder, rights, ctx_, false, error)) << error;
    for (const std::string& path : {folder, folder + "/sub", folder + "/sub/data.pak"}) {
        EXPECT_FALSE(NamedUserEntry(path, ACL_TYPE_ACCESS, kInstaller).empty()) << path;
        EXPECT_EQ(Stat(path).st_gid, first->pw_gid) << path;
    }
}

TEST_F(FolderWorkTest, ThePlayersGroupIsTheInstallersOwnUnlessTheAdministratorNamesOne) {
    const passwd* installer = getpwuid(kInstaller);
    const group* users = getgrnam("users");
    ASSERT_TRUE(installer && users);
    const gid_t primary = installer->pw_gid;
    const gid_t named = users->gr_gid;
    const std::string file = platform::PlayersGroupFile();
    fs::create_directories(root_ / "sys/etc/launcher");
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        mode_t mode;
        gid_t expected;
        bool noted;
    };
    // One row per way of naming the group: only the first line is read, and surrounding spaces are
    // trimmed. A file that others may write, or one naming an unknown group, falls back to the
    // primary group with a note. A missing or empty file falls back silently.
    const Case cases[] = {
        {"no file", nullptr, 0644, primary, false},
        {"a group named by root", "  users \nignored\n", 0644, named, false},
        {"a file others may write", "users\n", 0666, primary, true},
        {"a group that does not exist", "no-such-group\n", 0644, primary, true},
        {"an empty file", "", 0644, primary, false},
    };
    for (const Case& c : cases) {
        // Removes the file each pass so an earlier case's file cannot leak into the next case.
        platform::DeleteFile(file);
        if (c.content) {
            WriteFileOrDie(file, c.content);
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        }
        platform::InstallationRights rights;
        std::string error, note;
        ASSERT_TRUE(platform::MakeInstallationRights(kInstaller, rights, error, &note)) << c.name;
        EXPECT_EQ(rights.players, c.expected) << c.name;
        EXPECT_EQ(rights.installer, kInstaller) << c.name;
        EXPECT_EQ(!note.empty(), c.noted) << c.name << ": " << note;
    }
    platform::InstallationRights rights;
    std::string error;
    // A uid with no account behind it makes the call fail, and the error says it is unknown.
    EXPECT_FALSE(platform::MakeInstallationRights(4000000000u, rights, error));
    EXPECT_NE(error.find("unknown"), std::string::npos) << error;
}

// Each folder must be accepted with an empty reason or refused with a reason. Refused are empty or
// relative paths, the root, system and home folders, the temporary system root and its opt folder
// (with or without a trailing slash), a path escaping through .., and a link to the root.
TEST_F(FolderWorkTest, FoldersThatMayNeverBeAnInstallation) {
    const std::string sys = root_ / "sys";
    fs::create_directories(sys + "/opt/Game");
    // A link to / lets the check show it resolves links instead of trusting the path text.
    fs::create_symlink("/", sys + "/opt/to-root");
    struct Case {
        std::string folder;
        bool acceptable;
    };
    const Case cases[] = {
        {sys + "/opt/Game", true},
        {sys + "/opt/New Game", true},  // not created yet
        {"", false},
        {"opt/Game", false},
        {"/", false},
        {"/usr", false},
        {"/root", false},  // a home folder
        {sys, false},
        {sys + "/", false},
        {sys + "/opt", false},
        {sys + "/opt/Game/../../etc", false},
        {sys + "/opt/to-root", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(IsAcceptableInstallFolder(c.folder, reason), c.acceptable) << c.folder;
        EXPECT_EQ(reason.empty(), c.acceptable) << c.folder << ": " << reason;
    }
}

}  // namespace
