// The assistant's folder walks and checks, in this process (running as root, as the tests do).
#include "relaymate/folder_work.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/fs.h"
#include "relaymate/folder_safety.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileOrDie;

class FolderWorkTest : public testing_support::IsolatedSystemTest {
protected:
    std::atomic<bool> cancel_{false};
    int progressMessages_ = 0;
    bool cancelOnProgress_ = false;
    CReporter reporter_{[this](platform::UINT, platform::WPARAM w, platform::LPARAM) {
                            if (w != 5) return;
                            ++progressMessages_;
                            if (cancelOnProgress_) cancel_ = true;
                        },
                        [] { return 0u; }};
    ServeContext ctx_{{}, {}, cancel_, reporter_};

    void SetUp() override { ctx_.data.chLauncherName = "Launcher.exe"; }

    static std::size_t EntriesIn(const std::string& folder) {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st;
    }
};

TEST_F(FolderWorkTest, CancelStopsTheDeleteWalkBetweenTwoEntries) {
    const std::string folder = root_ / "sys/opt/Game";
    fs::create_directories(folder);
    for (int i = 0; i < 6; ++i) WriteFileOrDie(folder + "/f" + std::to_string(i), "x");
    reporter_.SetTotal(6);
    // The first entry's progress message sets the flag: the walk must stop right after it.
    cancelOnProgress_ = true;
    EXPECT_FALSE(DeleteInstallationFolder(folder, ctx_));
    EXPECT_EQ(EntriesIn(folder), 5u);
    EXPECT_EQ(progressMessages_, 1);
}

TEST_F(FolderWorkTest, DeleteKeepsTheLauncherForLastAndNeverFollowsLinks) {
    const std::string folder = root_ / "sys/opt/Game";
    const std::string outside = root_ / "sys/srv";
    fs::create_directories(folder + "/sub/deeper");
    fs::create_directories(outside + "/folder");
    WriteFileOrDie(outside + "/folder/kept", "kept");
    WriteFileOrDie(outside + "/file", "kept");
    WriteFileOrDie(folder + "/Launcher.exe", "l");
    WriteFileOrDie(folder + "/sub/Launcher.exe", "not the launcher");
    WriteFileOrDie(folder + "/sub/deeper/x", "x");
    fs::create_symlink(outside + "/folder", folder + "/sub/to-folder");
    fs::create_symlink(outside + "/file", folder + "/to-file");
    reporter_.SetTotal(CountEntries(folder, ctx_));
    EXPECT_TRUE(DeleteInstallationFolder(folder, ctx_));
    EXPECT_FALSE(platform::PathExists(folder));
    EXPECT_EQ(testing_support::ReadFileOrEmpty(outside + "/folder/kept"), "kept");
    EXPECT_EQ(testing_support::ReadFileOrEmpty(outside + "/file"), "kept");
}

TEST_F(FolderWorkTest, RightsGiveTheUsersGroupTheTreeAndLeaveLinkTargetsAlone) {
    const group* users = getgrnam("users");
    ASSERT_NE(users, nullptr);
    const std::string folder = root_ / "sys/opt/Game";
    const std::string outside = root_ / "sys/srv/secret";
    fs::create_directories(folder + "/sub");
    fs::create_directories(root_ / "sys/srv");
    WriteFileOrDie(outside, "secret");
    ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
    WriteFileOrDie(folder + "/data.pak", "d");
    WriteFileOrDie(folder + "/GameClient.exe", "c");
    ASSERT_EQ(chmod((folder + "/GameClient.exe").c_str(), 0700), 0);
    WriteFileOrDie(folder + "/sub/more.pak", "m");
    fs::create_symlink(outside, folder + "/sub/link");

    platform::InstallationRights rights;
    std::string error;
    ASSERT_TRUE(platform::MakeInstallationRights(rights, error)) << error;
    ASSERT_TRUE(ApplyRightsTree(folder, rights, ctx_, false, error)) << error;

    struct Expected {
        std::string path;
        mode_t mode;
    };
    for (const Expected& e :
         {Expected{folder, S_ISGID | 0775}, Expected{folder + "/sub", S_ISGID | 0775},
          Expected{folder + "/data.pak", 0664}, Expected{folder + "/GameClient.exe", 0775},
          Expected{folder + "/sub/more.pak", 0664}}) {
        const struct stat st = Stat(e.path);
        EXPECT_EQ(st.st_uid, 0u) << e.path;
        EXPECT_EQ(st.st_gid, users->gr_gid) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
    const struct stat secret = Stat(outside);
    EXPECT_EQ(secret.st_mode & 07777, 0600u);
    EXPECT_EQ(secret.st_gid, 0u);

    // The default ACL: what a user writes later stays writable for the group, whatever the umask.
    const mode_t old = umask(022);
    const int fd = open((folder + "/sub/new.dat").c_str(), O_CREAT | O_WRONLY, 0666);
    umask(old);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Stat(folder + "/sub/new.dat").st_mode & 0777, 0664u);
    EXPECT_EQ(Stat(folder + "/sub/new.dat").st_gid, users->gr_gid);
}

TEST_F(FolderWorkTest, FoldersThatMayNeverBeAnInstallation) {
    const std::string sys = root_ / "sys";
    fs::create_directories(sys + "/opt/Game");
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
