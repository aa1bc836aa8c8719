// The silent download end to end: a portable installation whose game client runs gets an update
// published on a real nginx; a second launcher downloads it in the background with its window
// hidden and its icon on the session bus, a third one only brings the game forward, and the
// packages are unpacked only once the player has left the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/client_launch.h"
#include "core/silent_mode.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/dbus_test_bus.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CountOf;
using testing_support::DbusTestBus;
using testing_support::kRunToEndMs;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::TestNotificationServer;
using testing_support::TestWatcher;
using testing_support::TrayMenuEntrySeen;
using testing_support::WriteFileOrDie;

namespace fs = std::filesystem;

class SilentRoadTest : public testing_support::PortableRoadTest {
protected:
    SilentRoadTest() {
        // The game stays until the test ends it.
        std::string config = testing_support::FakeClientConfig(record_);
        config.replace(config.find("stay_ms = 1000"), 14, "stay_ms = forever");
        WriteFileOrDie(root_ / "fake.conf", config);
        platform::CreateFolderPath(site_);
    }

    FileSet Files(std::size_t worldSize, unsigned seed) const {
        return {{"GameClient.exe", client_},
                {"data\\world.bin", RandomBytes(worldSize, seed)},
                {"settings.ini", "quality=alpha\n"}};
    }

    // Publishes the files and puts the release on the served site in place of the last one.
    bool Serve(const FileSet& files, const std::string& name, const std::string& description = "") {
        auto release = Publish(files, description, {}, name);
        if (!release) return false;
        std::error_code error;
        fs::copy(release->outDir, site_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        return !error;
    }

    // The first release installed from nginx (served at `rate`, its limit_rate, so that the next
    // release downloads for a few seconds) and the game started from it.
    void InstallAndPlay(const std::string& rate) {
        ASSERT_TRUE(Serve(Files(64 << 10, 1), "v1"));
        nginx_ = std::make_unique<NginxServer>(site_, "limit_rate " + rate + ";");
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        image_ = Brand(nginx_->url());
        RunToEnd(image_);
        ASSERT_TRUE(WaitForRecord("signal ok")) << ReadFileOrEmpty(record_);
    }

    // Starts the launcher beside the running game and waits until its background download has
    // begun.
    void StartSilent(LauncherProcess& silent) {
        ASSERT_TRUE(silent.Start());
        ASSERT_TRUE(silent.WaitForLog("SetSilentDownload(true);", 30000)) << silent.Log();
        ASSERT_TRUE(silent.WaitForLog("CDownloader::DownloadUpdate: /client.pkg")) << silent.Log();
    }

    // Waits until the fake client's record holds `text`.
    bool WaitForRecord(const std::string& text, int timeoutMs = 20000) const {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (ReadFileOrEmpty(record_).find(text) != std::string::npos) return true;
            platform::SleepMs(50);
        }
        return false;
    }

    bool ClientRuns() const { return ::ClientProcessRunning(install_ + "/GameClient.exe"); }

    std::string site_ = root_ / "site";
    std::string image_;  // the launcher branded for nginx_
};

TEST_F(SilentRoadTest, UpdateDownloadsBesideTheRunningGameAndUnpacksAfterIt) {
    // The player's desktop: a session bus with a notification area and a notification server.
    DbusTestBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    TestWatcher watcher(bus.Address());
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    TestNotificationServer notifications(bus.Address());
    ASSERT_TRUE(notifications.ok()) << notifications.error();

    InstallAndPlay("2m");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ClientRuns());
    const std::string oldWorld = ReadFileOrEmpty(install_ + "/data/world.bin");

    const FileSet second = Files(8 << 20, 2);
    ASSERT_TRUE(Serve(second, "v2"));

    // The player starts the launcher while playing: the update comes in the background.
    LauncherProcess silent(install_, image_);
    ASSERT_TRUE(silent.Start());
    ASSERT_TRUE(silent.WaitForLog("SetSilentDownload(true);")) << silent.Log();
    ASSERT_TRUE(silent.WaitForLog("[silent] dialog visible: off")) << silent.Log();
    EXPECT_THAT(silent.Log(), HasSubstr("SilentDownloadMode == sdmFull\r\n"));
    EXPECT_THAT(silent.Log(), HasSubstr("ShowTrayIcon(true);\r\n"));
    // The running game was found and brought forward; nothing started a second one.
    EXPECT_THAT(silent.Log(), HasSubstr("[silent] client run finished: on\r\n"));
    EXPECT_THAT(silent.Log(), Not(HasSubstr("RunClient() : CreateThread")));
    EXPECT_THAT(silent.Log(), HasSubstr("tray: StatusNotifierItem on the session bus\r\n"));
    const std::vector<std::string> items = watcher.WaitForItems(1);
    ASSERT_EQ(items.size(), 1u) << silent.Log();
    testing_support::TrayItemSeen item;
    std::string error;
    ASSERT_TRUE(watcher.ReadItem(items[0], &item, &error)) << error;
    EXPECT_EQ(item.title, "Talvora");
    EXPECT_EQ(item.status, "Active");
    EXPECT_FALSE(item.pixmaps.empty());
    std::vector<TrayMenuEntrySeen> menu;
    std::uint32_t revision = 0;
    ASSERT_TRUE(watcher.ReadMenu(items[0], &menu, &revision, &error)) << error;
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].id, 32775);
    EXPECT_EQ(menu[0].label, "Show");
    EXPECT_EQ(menu[1].type, "separator");
    EXPECT_EQ(menu[2].id, 32773);
    EXPECT_EQ(menu[2].label, "Exit");
    ASSERT_TRUE(silent.WaitForLog("CDownloader::DownloadUpdate: /client.pkg", kRunToEndMs))
        << silent.Log();

    // Once more while it downloads: the same launcher only brings the game forward and leaves
    // (it runs without a log: the silent one holds it).
    const std::size_t activations = CountOf(ReadFileOrEmpty(record_), "activate ");
    platform::SpawnOptions options;
    options.workingDirectory = install_;
    const int third = platform::Spawn(install_ + "/Launcher.exe", "", options);
    ASSERT_GT(third, 0);
    int thirdExit = -1;
    ASSERT_TRUE(platform::WaitProcess(third, 30000, &thirdExit));
    EXPECT_EQ(thirdExit, 0);
    for (int waited = 0; waited < 5000; waited += 50) {
        if (CountOf(ReadFileOrEmpty(record_), "activate ") > activations) break;
        platform::SleepMs(50);
    }
    EXPECT_GT(CountOf(ReadFileOrEmpty(record_), "activate "), activations)
        << ReadFileOrEmpty(record_);
    EXPECT_THAT(silent.Log(), HasSubstr("AnswerSilentDownload()\r\n"));
    EXPECT_THAT(silent.Log(), Not(HasSubstr("Exit .. silentDownload_finish")))
        << "the download ended before the third launcher asked";

    ASSERT_TRUE(silent.WaitForLog("Exit .. silentDownload_finish", kRunToEndMs)) << silent.Log();
    ASSERT_TRUE(silent.WaitForLog("ShowTrayBalloon(true);")) << silent.Log();
    EXPECT_TRUE(platform::PathExists(install_ + "/silent.dat"));
    // Nothing was unpacked while the game runs.
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/data/world.bin"), oldWorld);
    const auto balloons = notifications.WaitForNotifications(1);
    ASSERT_EQ(balloons.size(), 1u) << silent.Log();
    EXPECT_EQ(balloons[0].summary, "Talvora");
    EXPECT_EQ(balloons[0].body,
              "New version of game client downloaded successfully.\nChanges will be available on "
              "next launch.");
    // The balloon stays until the player closes it; then the launcher ends.
    int exitCode = -1;
    EXPECT_FALSE(silent.WaitForExit(500, &exitCode));
    notifications.Dismiss(balloons[0].id);
    ASSERT_TRUE(silent.WaitForExit(20000, &exitCode)) << silent.Log();
    EXPECT_TRUE(watcher.WaitForItemGone(items[0]));
    EXPECT_THAT(silent.Log(),
                HasSubstr("eWindowsMessage_IconTrayCallbackMessage: WM_BALLOONCLICK or "
                          "WM_BALLOONCLOSE - exit\r\n"));
    EXPECT_TRUE(ClientRuns());
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/data/world.bin"), oldWorld);

    // The player leaves the game; the next start unpacks what was downloaded, without fetching it
    // again, and starts the new version.
    ::TerminateClientProcesses(install_ + "/GameClient.exe");
    const std::size_t requestsBefore = CountOf(nginx_->AccessLog(), ".pkg");
    const std::string last = RunToEnd(image_);
    EXPECT_EQ(CountOf(nginx_->AccessLog(), ".pkg"), requestsBefore) << nginx_->AccessLog();
    EXPECT_THAT(last, HasSubstr("  .. from tmp file: "));
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/data/world.bin"), second.at("data\\world.bin"));
    EXPECT_FALSE(platform::PathExists(install_ + "/silent.dat"));
}

TEST_F(SilentRoadTest, ExitInTheIconMenuEndsTheDownloadAndLeavesTheGameRunning) {
    DbusTestBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    TestWatcher watcher(bus.Address());
    ASSERT_TRUE(watcher.ok()) << watcher.error();

    InstallAndPlay("1m");
    if (HasFatalFailure()) return;
    const std::string oldWorld = ReadFileOrEmpty(install_ + "/data/world.bin");
    ASSERT_TRUE(Serve(Files(8 << 20, 3), "v2"));

    LauncherProcess silent(install_, image_);
    ASSERT_TRUE(silent.Start());
    const std::vector<std::string> items = watcher.WaitForItems(1, 30000);
    ASSERT_EQ(items.size(), 1u) << silent.Log();
    ASSERT_TRUE(silent.WaitForLog("CDownloader::DownloadUpdate: /client.pkg")) << silent.Log();
    std::string error;
    ASSERT_TRUE(watcher.ClickMenu(items[0], 32773, &error)) << error;
    int exitCode = -1;
    ASSERT_TRUE(silent.WaitForExit(20000, &exitCode)) << silent.Log();
    EXPECT_THAT(silent.Log(), HasSubstr("Exit .. silentDownload\r\n"));
    EXPECT_THAT(silent.Log(), Not(HasSubstr("Exit .. silentDownload_finish")));
    EXPECT_TRUE(watcher.WaitForItemGone(items[0]));
    EXPECT_TRUE(ClientRuns());
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/data/world.bin"), oldWorld);
    EXPECT_FALSE(platform::PathExists(install_ + "/silent.dat"));
}

TEST_F(SilentRoadTest, WithoutANotificationAreaTheNextStartShowsTheSilentWindow) {
    // No session bus: the icon is only logged, so the window must stay reachable.
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "");
    InstallAndPlay("1m");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Serve(Files(8 << 20, 4), "v2"));

    LauncherProcess silent(install_, image_);
    StartSilent(silent);
    if (HasFatalFailure()) return;
    EXPECT_THAT(silent.Log(), HasSubstr("tray: log only - "));
    EXPECT_THAT(silent.Log(), HasSubstr("[silent] dialog visible: off\r\n"));

    platform::SpawnOptions options;
    options.workingDirectory = install_;
    const int next = platform::Spawn(install_ + "/Launcher.exe", "", options);
    ASSERT_GT(next, 0);
    int exitCode = -1;
    ASSERT_TRUE(platform::WaitProcess(next, 30000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(silent.WaitForLog("[silent] dialog visible: on")) << silent.Log();
    EXPECT_THAT(silent.Log(), Not(HasSubstr("Exit .. silentDownload_finish")));
    silent.Kill();
}

TEST_F(SilentRoadTest, AClientsDownloadBesideTheSilentOneLeavesItsPackagesAlone) {
    InstallAndPlay("2m");
    if (HasFatalFailure()) return;

    FileSet second = Files(8 << 20, 5);
    second["extra\\x\\pack.bin"] = "extra content";
    ASSERT_TRUE(
        Serve(second, "v2", "pack full client.pkg\npack add x.pkg\n  include extra\\x\\\n"));

    LauncherProcess silent(install_, image_);
    StartSilent(silent);
    if (HasFatalFailure()) return;

    // The game asks for extra content meanwhile: its own launcher fetches and unpacks it.
    const std::string requesterRecord = root_ / "requester.record";
    WriteFileOrDie(root_ / "requester.conf",
                   "record = " + requesterRecord + "\nstay_ms = 60000\ndownload_launcher = " +
                       install_ + "/Launcher.exe\n" + "download_task = 1 x.pkg\n");
    const std::string requester = root_ / "requester/fake_client";
    platform::CreateFolderPath(root_ / "requester");
    WriteFileOrDie(requester, client_);
    ASSERT_TRUE(platform::SetExecutable(requester));
    int requesterPid = -1;
    {
        testing_support::ScopedEnv config("FAKE_CLIENT_CONFIG", root_ / "requester.conf");
        requesterPid = platform::Spawn(requester, "");
    }
    ASSERT_GT(requesterPid, 0);
    bool done = false;
    for (int waited = 0; waited < kRunToEndMs && !done; waited += 50) {
        done = ReadFileOrEmpty(requesterRecord).find("result 1 3") != std::string::npos;
        platform::SleepMs(50);
    }
    EXPECT_TRUE(done) << ReadFileOrEmpty(requesterRecord);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/extra/x/pack.bin"), "extra content");

    // The background download was not disturbed: it completes into its temporary file, which
    // the next start unpacks without fetching it again.
    ASSERT_TRUE(silent.WaitForLog("Exit .. silentDownload_finish", kRunToEndMs)) << silent.Log();
    int exitCode = -1;
    ASSERT_TRUE(silent.WaitForExit(20000, &exitCode)) << silent.Log();
    EXPECT_THAT(silent.Log(), Not(HasSubstr("CRC check failed")));
    platform::TerminateProcess(requesterPid);
    platform::WaitProcess(requesterPid, 5000, nullptr);
    ::TerminateClientProcesses(install_ + "/Launcher.exe");
    ::TerminateClientProcesses(install_ + "/GameClient.exe");
    const std::size_t requestsBefore = CountOf(nginx_->AccessLog(), "/client.pkg");
    RunToEnd(image_);
    EXPECT_EQ(CountOf(nginx_->AccessLog(), "/client.pkg"), requestsBefore) << nginx_->AccessLog();
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/data/world.bin"), second.at("data\\world.bin"));
}

}  // namespace
