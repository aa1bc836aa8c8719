// Installations end to end: a release with a companion program and an optional application,
// served by a real nginx, installed by the built launcher started as an installer, with the
// user's clicks sent to its dialog window from outside (BM_CLICK). The elevated assistant runs for
// real (the tests run as root) inside a temporary system root; the installation ends by starting
// the fake game client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/client_launch.h"
#include "core/dialog_trace.h"
#include "install/app_list.h"
#include "install/desktop_entry.h"
#include "install/install_folder_list.h"
#include "install/install_names.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "support/desktop_validator.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

namespace fs = std::filesystem;
using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CountOf;
using testing_support::LauncherDialogOf;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WriteFileOrDie;

constexpr int kWaitMs = 30000;
constexpr int kInstallMs = 120000;
constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

constexpr const char* kLicenseReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><BEGIN><LICENSE>Terms of play</LICENSE></BEGIN>";

// The release: the client and its data, a companion program with shortcuts of its own, and an
// optional application offered ticked.
constexpr const char* kDescription =
    "pack full client.pkg\n"
    "pack int helper.pkg\n"
    "  include helper\\\n"
    "  info en name Helper exec helper\\helper.exe\n"
    "pack ext tool.pkg\n"
    "  include apps\\tool\\\n"
    "  info en name Tool exec apps\\tool\\tool.exe help \"A tool\"\n";

// The program of a desktop entry's Exec line and its arguments; empty when it has none.
std::vector<std::string> ExecOf(const std::string& path) {
    const std::string text = ReadFileOrEmpty(path);
    const std::size_t at = text.find("\nExec=");
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('\n', at + 1);
    return SplitExec(std::string_view(text).substr(at + 6, end - at - 6))
        .value_or(std::vector<std::string>{});
}

// The Icon value of a desktop entry; empty when it has none.
std::string IconOf(const std::string& path) {
    const std::string text = ReadFileOrEmpty(path);
    const std::size_t at = text.find("\nIcon=");
    if (at == std::string::npos) return {};
    return UnescapeDesktopValue(text.substr(at + 6, text.find('\n', at + 1) - at - 6));
}

class InstallRoadTest : public testing_support::RoadTest {
protected:
    InstallRoadTest() {
        files_ = {{"GameClient.exe", client_},
                  {"data\\world.bin", std::string(200000, 'w')},
                  {"helper\\helper.exe", "helper program"},
                  {"apps\\tool\\tool.exe", "optional tool"}};
        if (!Serve(files_, kDescription)) return;
        platform::CreateFolderPath(published_->outDir + "/client");
        WriteFileOrDie(published_->outDir + "/client/license", kLicenseReply);
        image_ = Brand(nginx_->url());
        // The folder chooser the user answers: the parent folder it is given to print.
        platform::CreateFolderPath(bin_);
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    }
    ~InstallRoadTest() override {
        for (const std::string& folder :
             {Standard(), root_ / "sys/games/Talvora", root_ / "Portable Talvora"})
            ::TerminateClientProcesses(folder + "/GameClient.exe");
    }

    bool Ready() const { return published_ && nginx_ && nginx_->ok() && !image_.empty(); }
    std::string Standard() const { return root_ / "sys/opt/Talvora"; }
    std::string Desktop() const { return root_ / "home/Desktop"; }
    std::string CommonMenu() const { return root_ / "sys/usr/local/share/applications"; }

    // The folder chooser answers with parent; the product's name is put after it.
    void ChooserAnswers(const std::string& parent) {
        WriteFileOrDie(bin_ + "/zenity", "#!/bin/sh\necho '" + parent + "'\n");
        ASSERT_TRUE(platform::SetExecutable(bin_ + "/zenity"));
    }

    // Waits until the log holds `text` more often than `seen` times; false after timeoutMs or as
    // soon as a message box the walk did not ask for is shown.
    static bool WaitForMore(LauncherProcess& launcher, const std::string& text, std::size_t seen,
                            int timeoutMs = kWaitMs) {
        const std::size_t boxes = CountOf(launcher.Log(), "-> step 5 kind");
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            const std::string log = launcher.Log();
            if (CountOf(log, text) > seen) return true;
            if (text.find("-> step 5") == std::string::npos &&
                CountOf(log, "-> step 5 kind") > boxes) {
                return false;
            }
            platform::SleepMs(20);
        }
        return false;
    }

    // Clicks a control as the user would (a check box turns over first) and waits for the log
    // line it leads to.
    static void Click(LauncherProcess& launcher, int control, const std::string& arrival,
                      int timeoutMs = kWaitMs) {
        const std::size_t seen = CountOf(launcher.Log(), arrival);
        ASSERT_TRUE(platform::PostMessage(LauncherDialogOf(launcher.Pid()), platform::BM_CLICK, 0,
                                          control));
        ASSERT_TRUE(WaitForMore(launcher, arrival, seen, timeoutMs))
            << "no \"" << arrival << "\" after " << control << "\n"
            << launcher.Log();
    }

    // The multi-page installation from the terms to the client's start, from a launcher in a
    // downloads folder of its own (or in `from`); `chosenParent` is the folder picked with the
    // chooser (empty: the offered folder is kept). The launcher's log. `started` runs once the
    // launcher was started.
    std::string InstallStandard(
        const std::string& chosenParent, bool toolOffered = true, const std::string& from = {},
        const std::function<void()>& started = [] {}) {
        // Each run has a folder (and so a log) of its own.
        const std::string folder = from.empty() ? downloads_ + std::to_string(runs_++) : from;
        LauncherProcess launcher(folder, image_);
        EXPECT_TRUE(launcher.Start());
        started();
        [&] {
            ASSERT_TRUE(WaitForMore(launcher, "-> step 1\r\n", 0)) << launcher.Log();
            Click(launcher, kAgree, "-> step 2\r\n");
            if (!chosenParent.empty()) {
                ChooserAnswers(chosenParent);
                Click(launcher, kChangeFolder, "Choose folder: " + chosenParent + "/Talvora\r\n");
            }
            Click(launcher, kNext, "-> step 8\r\n");
            // The last page starts the installation; the download and the unpacking end on the
            // launch page.
            if (toolOffered) {
                Click(launcher, kNextIcons, "step 10 page 0");
                Click(launcher, kNextExtapp, "-> step 4\r\n", kInstallMs);
            } else {
                Click(launcher, kNextIcons, "-> step 4\r\n", kInstallMs);
            }
            Click(launcher, kLaunch, "CLogic::OnBtnClicked: ID_BTN_LAUNCH");
            int exitCode = -1;
            ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
        }();
        return launcher.Log();
    }

    // Waits until the fake client recorded its start; true when it did.
    bool ClientStarted() const {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (ReadFileOrEmpty(record_).find("cmdline ") != std::string::npos) return true;
            platform::SleepMs(50);
        }
        return false;
    }

    // The installation's files are the release's.
    void ExpectInstalled(const std::string& folder, bool withTool = true) const {
        for (const auto& [path, bytes] : files_) {
            if (!withTool && path.starts_with("apps\\")) continue;
            EXPECT_TRUE(ReadFileOrEmpty(folder + "/" + platform::ToPosixPath(path)) == bytes)
                << path << " differs";
        }
        EXPECT_TRUE(ReadFileOrEmpty(folder + "/Launcher.exe") == image_);
    }

    // The installation's desktop entries under their numbered names, starting its programs.
    void ExpectShortcuts(const std::string& folder, int slot) const {
        const std::string launcher = folder + "/Launcher.exe";
        const std::string name = NumberedName("Talvora", slot, false);
        const std::string desktopEntry = Desktop() + "/" + name + ".desktop";
        EXPECT_EQ(ExecOf(desktopEntry), std::vector<std::string>{launcher});
        EXPECT_EQ(ExecOf(Desktop() + "/" + NumberedName("Helper", slot, false) + ".desktop"),
                  std::vector<std::string>{folder + "/helper/helper.exe"});
        EXPECT_EQ(ExecOf(CommonMenu() + "/" + name + ".desktop").front(), launcher);
        EXPECT_EQ(ExecOf(CommonMenu() + "/Talvora/" + name + ".desktop").front(), launcher);
        // The assistant's uninstall entry in the menu names the installing user's desktop.
        EXPECT_EQ(ExecOf(CommonMenu() + "/Talvora/Uninstall " + name + ".desktop"),
                  (std::vector<std::string>{launcher, "/uninstall", Desktop()}));
        // The game shows an icon the desktop can find: a file, or a name of the icon theme.
        const std::string icon = IconOf(desktopEntry);
        ASSERT_FALSE(icon.empty());
        if (icon.front() == '/') {
            EXPECT_TRUE(platform::IsRegularFile(icon)) << icon;
        } else {
            EXPECT_EQ(icon.find('/'), std::string::npos) << icon;
        }
        // The uninstall entry of the slot names the desktop entry.
        const std::optional<std::string> uninstall = platform::registry::GetString(
            platform::Hive::LocalMachine, UninstallKeyPath(UninstallKeyName("Talvora", slot)),
            "UninstallString");
        ASSERT_TRUE(uninstall.has_value());
        EXPECT_THAT(*uninstall, HasSubstr(desktopEntry));
        CInstallFolderList list;
        list.Open(platform::Hive::LocalMachine, kRegPath);
        list.Load();
        EXPECT_EQ(list.Find(folder), slot);
    }

    // The next release: a second companion program, served in place of the first release.
    void PublishWithEditor() {
        files_["editor\\editor.exe"] = "map editor";
        publish::PublishOptions options;
        options.force = true;
        published_ = Publish(files_,
                             std::string(kDescription) +
                                 "pack int editor.pkg\n"
                                 "  include editor\\\n"
                                 "  info en name Editor exec editor\\editor.exe\n",
                             options);
        ASSERT_TRUE(published_);
    }

    // Runs the launcher of an installation until it ends by itself, leaving a page of optional
    // applications with Next; its log.
    std::string RunUpdate(const std::string& folder) {
        LauncherProcess launcher(folder, image_);
        return testing_support::RunToEnd(launcher, "", kInstallMs).log;
    }

    void StopClient(const std::string& folder) {
        ::TerminateClientProcesses(folder + "/GameClient.exe");
        platform::DeleteFile(record_);
    }

    std::optional<ScopedEnv> path_;
    FileSet files_;
    std::string image_;
    std::string downloads_ = root_ / "Downloads";
    std::string bin_ = root_ / "bin";
    int runs_ = 0;
};

TEST_F(InstallRoadTest, StandardInstallThroughThePagesEndsWithTheClientStarted) {
    ASSERT_TRUE(Ready());
    // The machine keeps a database of its menu entries: the assistant brings it up to date.
    platform::CreateFolderPath(CommonMenu());
    WriteFileOrDie(CommonMenu() + "/mimeinfo.cache", "");
    const std::string log = InstallStandard("");
    ASSERT_TRUE(ClientStarted()) << log;
    EXPECT_THAT(log, HasSubstr("\r\n--- Start Install ---\r\n"));
    EXPECT_THAT(log, HasSubstr("::eLauncherCmd_Install .. OK"));
    EXPECT_THAT(log, HasSubstr("Copy " + downloads_ + "0/Launcher.exe to " + Standard() +
                               "/Launcher.exe .. OK\r\n"));
    ExpectInstalled(Standard());
    ExpectShortcuts(Standard(), 0);
    testing_support::ExpectAllValid(Desktop());
    testing_support::ExpectAllValid(CommonMenu());
    if (platform::IsRegularFile("/usr/bin/update-desktop-database")) {
        EXPECT_THAT(ReadFileOrEmpty(CommonMenu() + "/mimeinfo.cache"), HasSubstr("[MIME Cache]"));
    }
    // The optional application was chosen: it is recorded, and so not offered again.
    std::vector<AppListRecord> records;
    ASSERT_TRUE(ReadAppList(Standard(), records));
    EXPECT_THAT(records, ::testing::Contains(AppListRecord{"", "apps\\tool\\tool.exe"}));
    EXPECT_FALSE(platform::PathExists(Standard() + "/guest.dat"));
}

TEST_F(InstallRoadTest, SecondStandardInstallTakesTheNextSlotAndNumbersItsShortcuts) {
    ASSERT_TRUE(Ready());
    InstallStandard("");
    ASSERT_TRUE(ClientStarted());
    ::TerminateClientProcesses(Standard() + "/GameClient.exe");
    platform::DeleteFile(record_);

    const std::string games = root_ / "sys/games";
    const std::string second = games + "/Talvora";
    // The optional application was chosen for the installation the installer found first: it
    // is not offered again.
    const std::string log = InstallStandard(games, false);
    ASSERT_TRUE(ClientStarted()) << log;
    ExpectInstalled(second, false);
    ExpectShortcuts(second, 1);
    EXPECT_TRUE(platform::PathExists(Desktop() + "/Talvora (2).desktop"));
    // The first installation keeps its own.
    ExpectShortcuts(Standard(), 0);
    testing_support::ExpectAllValid(Desktop());
    testing_support::ExpectAllValid(CommonMenu());
}

TEST_F(InstallRoadTest, InstallerStartedFromTheTargetFolderCopiesNothing) {
    ASSERT_TRUE(Ready());
    // The installer lies in the folder it offers (the default one) and is run from there.
    struct stat before {};
    const std::string log = InstallStandard("", true, Standard(), [&] {
        ASSERT_EQ(stat((Standard() + "/Launcher.exe").c_str(), &before), 0);
    });
    ASSERT_TRUE(ClientStarted()) << log;
    EXPECT_THAT(log, Not(HasSubstr("/Launcher.exe to ")));
    struct stat after {};
    ASSERT_EQ(stat((Standard() + "/Launcher.exe").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the launcher was replaced";
    ExpectInstalled(Standard());
    ExpectShortcuts(Standard(), 0);
}

TEST_F(InstallRoadTest, UpdateWithANewCompanionProgramHasTheAssistantAddItsShortcutsFirst) {
    ASSERT_TRUE(Ready());
    InstallStandard("");
    ASSERT_TRUE(ClientStarted());
    StopClient(Standard());
    PublishWithEditor();

    const std::string log = RunUpdate(Standard());
    ASSERT_TRUE(ClientStarted()) << log;
    ExpectInstalled(Standard());
    const std::size_t icons = log.find("::eLauncherCmd_IconUpdate .. OK");
    const std::size_t download = log.find("CDownloader::DownloadUpdate:");
    ASSERT_NE(icons, std::string::npos) << log;
    EXPECT_LT(icons, download) << "the shortcuts come before the download";
    EXPECT_THAT(log, HasSubstr("create desctop icon: Editor\r\n"));
    const std::string editor = Standard() + "/editor/editor.exe";
    EXPECT_EQ(ExecOf(Desktop() + "/Editor.desktop"), std::vector<std::string>{editor});
    EXPECT_EQ(ExecOf(CommonMenu() + "/Editor.desktop"), std::vector<std::string>{editor});
    EXPECT_EQ(ExecOf(CommonMenu() + "/Talvora/Editor.desktop"), std::vector<std::string>{editor});
    testing_support::ExpectAllValid(Desktop());
    testing_support::ExpectAllValid(CommonMenu());
}

TEST_F(InstallRoadTest, PortableUpdateWithANewCompanionProgramAddsItsShortcutsItself) {
    ASSERT_TRUE(Ready());
    const std::string folder = root_ / "Portable Talvora";
    platform::CreateFolderPath(folder);
    WriteFileOrDie(folder + "/guest.dat", "");
    RunUpdate(folder);
    ASSERT_TRUE(ClientStarted());
    StopClient(folder);
    PublishWithEditor();

    const std::string log = RunUpdate(folder);
    ASSERT_TRUE(ClientStarted()) << log;
    EXPECT_THAT(log, HasSubstr("create desctop icon: Editor Portable\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("Relaymate")));
    const std::string editor = folder + "/editor/editor.exe";
    const std::string menu = root_ / "home/.local/share/applications";
    for (const std::string& entry :
         {Desktop() + "/Editor Portable.desktop", menu + "/Editor Portable.desktop",
          menu + "/Talvora/Editor Portable.desktop"}) {
        EXPECT_EQ(ExecOf(entry), std::vector<std::string>{editor}) << entry;
    }
    testing_support::ExpectAllValid(menu);
    // Nothing machine-wide.
    EXPECT_FALSE(platform::PathExists(CommonMenu()));
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, kRegPath);
    list.Load();
    EXPECT_EQ(list.Find(folder), -1);
}

// The single page of the compact theme: the terms accepted, the settings opened and the portable
// box ticked, then Install.
TEST_F(InstallRoadTest, SinglePagePortableInstallMarksTheFolderAndNumbersTheUsersShortcuts) {
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(platform::registry::SetString(platform::Hive::CurrentUser,
                                              std::string(kRegPath) + "\\Themes", "Theme",
                                              "Talvora Compact"));
    // Another portable installation holds the first name.
    DesktopEntry other;
    other.name = "Talvora Portable";
    other.exec = {"/elsewhere/Launcher.exe"};
    platform::CreateFolderPath(Desktop());
    WriteFileOrDie(Desktop() + "/Talvora Portable.desktop", FormatDesktopEntry(other));

    LauncherProcess launcher(downloads_ + "-single", image_);
    ASSERT_TRUE(launcher.Start());
    // The page takes clicks once the server's information enabled it.
    ASSERT_TRUE(WaitForMore(launcher, "[dialog] single_install_checkbox_terms enabled\r\n", 0))
        << launcher.Log();
    Click(launcher, kSingleInstallCheckboxTerms, "[dialog] single_install_button_install enabled");
    Click(launcher, kSingleInstallCheckboxDetails, "[dialog] single_install_checkbox_guest shown");
    Click(launcher, kSingleInstallCheckboxGuest, "[dialog] single_install_checkbox_guest checked");
    Click(launcher, kSingleInstallButtonInstall, "Start - guest install\r\n");
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kInstallMs, &exitCode)) << launcher.Log();
    const std::string log = launcher.Log();
    ASSERT_TRUE(ClientStarted()) << log;

    EXPECT_THAT(log, HasSubstr("prepare guest directory .. OK\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("Relaymate")));
    ExpectInstalled(Standard());
    EXPECT_TRUE(platform::IsRegularFile(Standard() + "/guest.dat"));
    const std::string launcherPath = Standard() + "/Launcher.exe";
    const std::string menu = root_ / "home/.local/share/applications";
    const std::string desktopEntry = Desktop() + "/Talvora Portable (2).desktop";
    for (const std::string& entry : {desktopEntry, menu + "/Talvora Portable (2).desktop",
                                     menu + "/Talvora/Talvora Portable (2).desktop"}) {
        EXPECT_EQ(ExecOf(entry), std::vector<std::string>{launcherPath}) << entry;
    }
    EXPECT_EQ(ExecOf(menu + "/Talvora/Uninstall Talvora Portable (2).desktop"),
              (std::vector<std::string>{launcherPath, "/uninstall", desktopEntry}));
    EXPECT_EQ(ExecOf(Desktop() + "/Helper Portable (2).desktop"),
              std::vector<std::string>{Standard() + "/helper/helper.exe"});
    testing_support::ExpectAllValid(Desktop());
    testing_support::ExpectAllValid(menu);
    // Nothing machine-wide: no uninstall entry, no list slot, no menu entries for all users.
    EXPECT_FALSE(platform::registry::KeyExists(platform::Hive::LocalMachine,
                                               UninstallKeyPath(UninstallKeyName("Talvora", 0))));
    CInstallFolderList list;
    list.Open(platform::Hive::LocalMachine, kRegPath);
    list.Load();
    EXPECT_EQ(list.Find(Standard()), -1);
    EXPECT_FALSE(platform::PathExists(CommonMenu()));
}

}  // namespace
