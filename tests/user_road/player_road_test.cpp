// The player's roads end to end as ordinary accounts: a release served by a real nginx, the built
// launcher run as a test account, its helper elevated by the machine's real pkexec as decided by
// the real polkitd (tests/support/polkit-system), the game and the companion program run as the
// player. Which accounts may update a standard installation without being asked for a password,
// and what a refused or impossible elevation shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/client_launch.h"
#include "core/dialog_trace.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "support/account_fixture.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::AccountHome;
using testing_support::CountOf;
using testing_support::LauncherDialogOf;
using testing_support::LauncherProcess;
using testing_support::ReadFileOrEmpty;
using testing_support::TestAccount;
using testing_support::WriteFileOrDie;

constexpr int kWaitMs = 30000;
constexpr int kInstallMs = 120000;

constexpr const char* kLicenseReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><BEGIN><LICENSE>Terms of play</LICENSE></BEGIN>";

// The client, its data and an optional companion program, offered ticked: a script that records
// the account it runs as.
constexpr const char* kDescription =
    "pack full client.pkg\n"
    "pack ext tool.pkg\n"
    "  include apps\\tool\\\n"
    "  info en name Tool exec apps\\tool\\tool.sh help \"A tool\"\n";

class PlayerRoadTest : public testing_support::AccountSystemTest {
protected:
    void SetUp() override {
        AccountSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The records of the game and the companion program: any account may add to them.
        fs::create_directories(records_);
        fs::permissions(records_, fs::perms::all | fs::perms::sticky_bit);
        for (const std::string& record : {Record(), records_ + "/companion.uid"}) {
            WriteFileOrDie(record, "");
            fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
        }
        WriteFileOrDie(root_ / "fake.conf", testing_support::FakeClientConfig(Record()));
        fs::permissions(root_ / "fake.conf", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
        std::string client;
        ASSERT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", client));
        files_ = {{"GameClient.exe", client},
                  {"data\\world.bin", std::string(300000, 'w')},
                  {"apps\\tool\\tool.sh", "#!/bin/sh\nid -u >> " + records_ + "/companion.uid\n"}};
        Publish();
        ASSERT_FALSE(HasFatalFailure());
        nginx_ = std::make_unique<testing_support::NginxServer>(published_->outDir);
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        image_ = testing_support::BrandLauncher(nginx_->url(), root_.path());
        ASSERT_FALSE(image_.empty());
        // The administrator names the players' group of this machine.
        fs::create_directories(SystemRoot() + "/etc/launcher");
        WriteFileOrDie(SystemRoot() + "/etc/launcher/players-group", GroupName("players") + "\n");
    }

    void TearDown() override {
        ::TerminateClientProcesses(Standard() + "/GameClient.exe");
        AccountSystemTest::TearDown();
    }

    // Publishes files_ (again) where nginx serves it.
    void Publish() {
        release_.WriteFiles(files_);
        ASSERT_TRUE(platform::SetExecutable(release_.FilesDir() + "/apps/tool/tool.sh"));
        publish::PublishOptions options;
        options.force = true;
        published_ = testing_support::PublishRelease(release_, files_, description_, options);
        ASSERT_TRUE(published_);
        platform::CreateFolderPath(published_->outDir + "/client");
        WriteFileOrDie(published_->outDir + "/client/license", kLicenseReply);
    }

    std::string Standard() const { return SystemRoot() + "/opt/Talvora"; }
    std::string Record() const { return records_ + "/client.record"; }
    std::vector<std::string> Env() const { return {"FAKE_CLIENT_CONFIG=" + root_ / "fake.conf"}; }

    // Waits until the text `log()` gives holds `text` more often than `seen` times.
    template <typename LogFn>
    static bool WaitForMore(const LogFn& log, const std::string& text, std::size_t seen,
                            int timeoutMs = kWaitMs) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (CountOf(log(), text) > seen) return true;
            platform::SleepMs(20);
        }
        return false;
    }

    // Clicks a control of the launcher's dialog as the player would and waits for the log line it
    // leads to.
    static void Click(LauncherProcess& launcher, int control, const std::string& arrival,
                      int timeoutMs = kWaitMs) {
        const auto log = [&] { return launcher.Log(); };
        const std::size_t seen = CountOf(log(), arrival);
        ASSERT_TRUE(platform::PostMessage(LauncherDialogOf(launcher.Pid()), platform::BM_CLICK, 0,
                                          control));
        ASSERT_TRUE(WaitForMore(log, arrival, seen, timeoutMs))
            << "no \"" << arrival << "\" after " << control << "\n"
            << launcher.Log();
    }

    // The installer of `player`, started from a downloads folder of its own, on the destination
    // page with the offered (standard) folder.
    std::unique_ptr<LauncherProcess> StartInstaller(const TestAccount& player,
                                                    const std::vector<std::string>& extraEnv = {}) {
        ActAs(player);
        const AccountHome& home = HomeOf(player);
        auto launcher = std::make_unique<LauncherProcess>(
            home.downloads + "/run" + std::to_string(runs_++), image_);
        std::vector<std::string> env = Env();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        launcher->RunAs(home, env);
        EXPECT_TRUE(launcher->Start());
        [&] {
            ASSERT_TRUE(WaitForMore([&] { return launcher->Log(); }, "-> step 1\r\n", 0))
                << launcher->Log();
            Click(*launcher, kAgree, "-> step 2\r\n");
            ASSERT_THAT(launcher->Log(), HasSubstr("Install Folder  " + Standard()));
            Click(*launcher, kNext, "-> step 8\r\n");
        }();
        return launcher;
    }

    // From the shortcut page to the client's start.
    void FinishInstall(LauncherProcess& launcher) {
        Click(launcher, kNextIcons, "step 10 page 0", kInstallMs);
        Click(launcher, kNextExtapp, "-> step 4\r\n", kInstallMs);
        Click(launcher, kLaunch, "CLogic::OnBtnClicked: ID_BTN_LAUNCH");
        int exitCode = -1;
        ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
    }

    // The installation's own launcher started by `player` as its menu entry does; returns when it
    // ended by itself, or after timeoutMs (the process is then left running for the caller).
    int StartInstalled(const TestAccount& player) {
        ActAs(player);
        return SpawnAs(player, Standard() + "/Launcher.exe", "", Standard(), Env());
    }
    std::string InstalledLog() const { return ReadFileOrEmpty(Standard() + "/Launcher.exe.log"); }

    // The uids the fake client recorded, in order.
    std::vector<std::string> ClientUids() const {
        std::vector<std::string> uids;
        const std::string record = ReadFileOrEmpty(Record());
        for (std::size_t at = record.find("uid "); at != std::string::npos;
             at = record.find("uid ", at + 1)) {
            if (at != 0 && record[at - 1] != '\n') continue;
            uids.push_back(record.substr(at + 4, record.find('\n', at) - at - 4));
        }
        return uids;
    }
    bool WaitForClientStarts(std::size_t count) const {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (ClientUids().size() >= count) return true;
            platform::SleepMs(50);
        }
        return false;
    }

    // Runs the installation's launcher as its "Uninstall" menu entry does, confirms on its
    // temporary copy's question and closes the result page.
    void Uninstall(const TestAccount& player) {
        const AccountHome& home = HomeOf(player);
        const int pid =
            StartInstalledWith(player, "/uninstall \"" + home.desktop + "/Talvora.desktop\"");
        ASSERT_GT(pid, 0);
        int exitCode = -1;
        ASSERT_TRUE(platform::WaitProcess(pid, kWaitMs, &exitCode)) << InstalledLog();
        std::string copy;
        for (const auto& entry : fs::directory_iterator(home.tmp)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("UNS-", 0) == 0)
                copy = entry.path().string() + "/UNS" + name.substr(4) + ".exe";
        }
        ASSERT_FALSE(copy.empty()) << InstalledLog();
        const auto copyLog = [&] { return ReadFileOrEmpty(copy + ".log"); };
        const auto copyPid = [&] {
            std::vector<int> ids;
            platform::ListProcessIds(ids);
            for (const int id : ids) {
                if (platform::ExecutablePathOf(id) == copy) return id;
            }
            return -1;
        };
        ASSERT_TRUE(WaitForMore(copyLog, "[dialog] step 6 (", 0)) << copyLog();
        ASSERT_TRUE(platform::PostMessage(LauncherDialogOf(copyPid()), platform::WM_COMMAND,
                                          kUninstall, 0));
        ASSERT_TRUE(
            WaitForMore(copyLog, "[dialog] errors + \"Uninstall completed.\"", 0, kInstallMs))
            << copyLog();
        EXPECT_THAT(copyLog(), HasSubstr("::eLauncherCmd_Uninstall .. OK"));
        ASSERT_TRUE(platform::PostMessage(LauncherDialogOf(copyPid()), platform::WM_COMMAND,
                                          kCloseUninstall, 0));
        EXPECT_TRUE(testing_support::WaitUntil([&] { return copyPid() < 0; })) << copyLog();
    }
    int StartInstalledWith(const TestAccount& player, const std::string& commandLine) {
        ActAs(player);
        return SpawnAs(player, Standard() + "/Launcher.exe", commandLine, Standard(), Env());
    }

    std::string description_ = kDescription;
    publish_testing::ReleaseFixture release_;
    publish_testing::FileSet files_;
    std::unique_ptr<publish_testing::PublishedRelease> published_;
    std::unique_ptr<testing_support::NginxServer> nginx_;
    std::string image_;
    std::string records_ = root_ / "records";
    int runs_ = 0;
};

TEST_F(PlayerRoadTest, InstallAsksOnceUpdatesAskNeverAndAnOutsiderIsAskedOnce) {
    const TestAccount player = Account("player", {"players"});
    const TestAccount second = Account("second", {"players"});
    const TestAccount outsider = Account("outsider");
    for (const TestAccount* account : {&player, &second, &outsider}) ClearPolkitQuestions(*account);
    SetPolkitAnswer(player, true);
    SetPolkitAnswer(outsider, false);

    // The standard installation: the helper is the one program pkexec is asked to run.
    auto installer = StartInstaller(player);
    ASSERT_NO_FATAL_FAILURE(FinishInstall(*installer));
    ASSERT_TRUE(WaitForClientStarts(1)) << installer->Log();
    EXPECT_THAT(installer->Log(), HasSubstr("::eLauncherCmd_Install .. OK"));
    const std::vector<std::string> asked = PolkitQuestions(player);
    ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(asked) << installer->Log();
    EXPECT_THAT(asked[0], ::testing::MatchesRegex(HomeOf(player).tmp +
                                                  "/Talvora-installer-.*/Relaymate.*\\.exe"));
    // The game and the companion program run as the player.
    EXPECT_EQ(ClientUids(), std::vector<std::string>{std::to_string(player.uid)});
    EXPECT_EQ(ReadFileOrEmpty(records_ + "/companion.uid"), std::to_string(player.uid) + "\n");
    struct stat st {};
    ASSERT_EQ(stat((Standard() + "/data/world.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, Group("players"));
    ::TerminateClientProcesses(Standard() + "/GameClient.exe");

    // Updates by the installing player and by a second player of the group: no elevation.
    struct Update {
        const TestAccount* account;
        char fill;
    };
    for (const Update& u : {Update{&player, 'x'}, Update{&second, 'y'}}) {
        SCOPED_TRACE(u.account->name);
        files_["data\\world.bin"] = std::string(300000, u.fill);
        ASSERT_NO_FATAL_FAILURE(Publish());
        const std::size_t starts = ClientUids().size();
        const int pid = StartInstalled(*u.account);
        ASSERT_GT(pid, 0);
        int exitCode = -1;
        ASSERT_TRUE(platform::WaitProcess(pid, kInstallMs, &exitCode)) << InstalledLog();
        ASSERT_TRUE(WaitForClientStarts(starts + 1)) << InstalledLog();
        EXPECT_EQ(ClientUids().back(), std::to_string(u.account->uid));
        EXPECT_EQ(ReadFileOrEmpty(Standard() + "/data/world.bin"), files_["data\\world.bin"]);
        EXPECT_THAT(InstalledLog(), Not(HasSubstr("Run Relaymate")));
        ::TerminateClientProcesses(Standard() + "/GameClient.exe");
    }
    EXPECT_EQ(PolkitQuestions(player).size(), 1u);
    EXPECT_TRUE(PolkitQuestions(second).empty());

    // An account outside the group cannot write (not even its log beside the launcher): it is
    // asked once, and polkit's no leaves it on the refused-elevation message, not in a wait or a
    // loop of questions.
    const int pid = StartInstalled(outsider);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !PolkitQuestions(outsider).empty(); }));
    platform::SleepMs(2000);
    EXPECT_EQ(PolkitQuestions(outsider).size(), 1u);
    EXPECT_FALSE(platform::WaitProcess(pid, 0, nullptr)) << "the launcher ended";
    EXPECT_NE(LauncherDialogOf(pid), 0);
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, 10000, nullptr);

    // The installing player uninstalls from the menu entry: asked once more, and nothing stays.
    ASSERT_NO_FATAL_FAILURE(Uninstall(player));
    EXPECT_EQ(PolkitQuestions(player).size(), 2u);
    EXPECT_FALSE(fs::exists(Standard()));
}

// While the player is in the game nothing asks for a password either: the game's own request
// for extra content and the silent update beside it run as the player.
TEST_F(PlayerRoadTest, TheGamesDownloadAndTheSilentUpdateRunAsThePlayer) {
    const TestAccount player = Account("player", {"players"});
    ClearPolkitQuestions(player);
    SetPolkitAnswer(player, true);
    files_["extra\\x\\pack.bin"] = "extra content";
    description_ += "pack add x.pkg\n  include extra\\x\\\n";
    ASSERT_NO_FATAL_FAILURE(Publish());
    // The game stays, and once up asks its launcher for the extra pack.
    WriteFileOrDie(root_ / "fake.conf", "record = " + Record() +
                                            "\nshort_name = Talvora\n"
                                            "window_class = Mirevo Game Client Window Class\n"
                                            "stay_ms = 120000\ndownload_launcher = " +
                                            Standard() +
                                            "/Launcher.exe\ndownload_task = 1 x.pkg\n");

    auto installer = StartInstaller(player);
    ASSERT_NO_FATAL_FAILURE(FinishInstall(*installer));
    ASSERT_TRUE(WaitForClientStarts(1)) << installer->Log();
    EXPECT_TRUE(WaitForMore([&] { return ReadFileOrEmpty(Record()); }, "result 1 3", 0, kInstallMs))
        << ReadFileOrEmpty(Record()) << InstalledLog();
    EXPECT_EQ(ReadFileOrEmpty(Standard() + "/extra/x/pack.bin"), "extra content");

    // A new release while the game runs: the next start downloads it in the background.
    files_["data\\world.bin"] = std::string(300000, 'z');
    ASSERT_NO_FATAL_FAILURE(Publish());
    const int silent = StartInstalled(player);
    ASSERT_GT(silent, 0);
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitProcess(silent, kInstallMs, &exitCode)) << InstalledLog();
    EXPECT_THAT(InstalledLog(), HasSubstr("SetSilentDownload(true);"));
    EXPECT_THAT(InstalledLog(), HasSubstr("Exit .. silentDownload_finish"));
    EXPECT_TRUE(fs::exists(Standard() + "/silent.dat"));
    EXPECT_NE(ReadFileOrEmpty(Standard() + "/data/world.bin"), files_["data\\world.bin"]);

    // Out of the game, the next start puts it in place.
    ::TerminateClientProcesses(Standard() + "/GameClient.exe");
    const int next = StartInstalled(player);
    ASSERT_GT(next, 0);
    ASSERT_TRUE(platform::WaitProcess(next, kInstallMs, &exitCode)) << InstalledLog();
    EXPECT_EQ(ReadFileOrEmpty(Standard() + "/data/world.bin"), files_["data\\world.bin"]);
    EXPECT_FALSE(fs::exists(Standard() + "/silent.dat"));
    EXPECT_EQ(PolkitQuestions(player).size(), 1u);
    EXPECT_THAT(InstalledLog(), Not(HasSubstr("Run Relaymate")));
}

TEST_F(PlayerRoadTest, RefusedElevationOffersRetryAndCancelEndsCleanly) {
    const TestAccount player = Account("player", {"players"});
    ClearPolkitQuestions(player);
    SetPolkitAnswer(player, false);
    auto installer = StartInstaller(player);
    ASSERT_FALSE(HasFatalFailure());
    const auto log = [&] { return installer->Log(); };
    // The last install page starts the helper: polkit says no.
    ASSERT_NO_FATAL_FAILURE(Click(*installer, kNextIcons, "step 10 page 0"));
    ASSERT_NO_FATAL_FAILURE(Click(*installer, kNextExtapp, "-> step 5 kind 8\r\n"));
    EXPECT_THAT(installer->Log(),
                HasSubstr("Relaymate .. elevation refused (pkexec exit status 127)"));
    EXPECT_EQ(PolkitQuestions(player).size(), 1u);

    // The administrator allows it; Retry asks again and the installation goes on.
    SetPolkitAnswer(player, true);
    ASSERT_NO_FATAL_FAILURE(
        Click(*installer, kMboxRetry, "::eLauncherCmd_Install .. OK", kInstallMs));
    EXPECT_EQ(PolkitQuestions(player).size(), 2u);
    ASSERT_TRUE(WaitForMore(log, "-> step 4\r\n", 0, kInstallMs)) << installer->Log();
    installer->Kill();

    // Refused again in a new run: Cancel leaves the installer, nothing waits.
    SetPolkitAnswer(player, false);
    platform::DeleteTree(Standard());
    auto second = StartInstaller(player);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(Click(*second, kNextIcons, "step 10 page 0"));
    ASSERT_NO_FATAL_FAILURE(Click(*second, kNextExtapp, "-> step 5 kind 8\r\n"));
    platform::PostMessage(LauncherDialogOf(second->Pid()), platform::BM_CLICK, 0, kMboxCancel);
    int exitCode = -1;
    for (int waited = 0; waited < kWaitMs && !second->WaitForExit(100, &exitCode); waited += 100) {
        // Whatever Cancel leads to is confirmed with its OK.
        if (const platform::HWND window = LauncherDialogOf(second->Pid())) {
            platform::PostMessage(window, platform::BM_CLICK, 0, kMboxOk);
        }
    }
    EXPECT_EQ(second->Pid(), -1) << "the installer did not end\n" << second->Log();
}

TEST_F(PlayerRoadTest, WithoutPkexecTheInstallerSaysSoAtOnce) {
    const TestAccount player = Account("player", {"players"});
    ClearPolkitQuestions(player);
    SetPolkitAnswer(player, true);
    // A desktop without polkit's pkexec: none on the player's PATH.
    const std::string bin = root_ / "bin-without-pkexec";
    fs::create_directories(bin);
    auto installer = StartInstaller(player, {"PATH=" + bin});
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t started = platform::TickCount();
    ASSERT_NO_FATAL_FAILURE(Click(*installer, kNextIcons, "step 10 page 0"));
    ASSERT_NO_FATAL_FAILURE(Click(*installer, kNextExtapp, "-> step 5 kind 8\r\n"));
    EXPECT_LT(platform::TickCount() - started, 30000u);
    EXPECT_THAT(installer->Log(),
                HasSubstr("Run Relaymate .. Fail (pkexec is not installed (none on PATH))"));
    EXPECT_TRUE(PolkitQuestions(player).empty());
}

}  // namespace
