// The installer's pages end to end: a release with its terms served by a real nginx, the built
// launcher started outside any installation (an installer run), and the user's clicks sent as
// WM_COMMAND to its dialog window, the way another program reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "install_road_fixture.h"
#include "skin/control_ids.h"

namespace {

using install_road::kWaitMs;
using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::LauncherProcess;
using testing_support::WriteFileOrDie;

// The terms as the server sends them: two paragraphs, the second longer than a list line.
constexpr const char* kLicenseReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><BEGIN><LICENSE>"
    "Terms of play&lt;br/&gt;&lt;br/&gt;You agree to keep the game fun for everybody, to be "
    "kind to other players and to report the bugs you find."
    "</LICENSE></BEGIN>";

class InstallPagesRoadTest : public install_road::InstallRoadTest {
protected:
    InstallPagesRoadTest() {
        // Seven external applications: three pages of three, three and one.
        FileSet files = {{"GameClient.exe", "client"}};
        std::string description = "pack full client.pkg\n";
        for (int i = 1; i <= 7; ++i) {
            const std::string n = std::to_string(i);
            files["apps\\a" + n + "\\a.exe"] = "app " + n;
            description += "pack ext a" + n + ".pkg\n  include apps\\a" + n +
                           "\\\n  info en name App" + n + " exec apps\\a" + n +
                           "\\a.exe help \"Help " + n + "\"\n";
        }
        Serve(files, description);
    }

    void ServeLicense() { InstallRoadTest::ServeLicense(kLicenseReply); }
};

TEST_F(InstallPagesRoadTest, TermsFolderShortcutsAndThreeApplicationPagesWalkBothWays) {
    ASSERT_TRUE(Ready());
    ServeLicense();
    LauncherProcess launcher(downloads_, image_);
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("-> step 1\r\n", kWaitMs)) << launcher.Log();

    std::string log = launcher.Log();
    EXPECT_THAT(log, HasSubstr("Launhcer run mode: rmInstall"));
    EXPECT_THAT(log, HasSubstr("[dialog] terms + \"Terms of play\"\r\n[dialog] terms + \"\"\r\n"));
    EXPECT_THAT(log, HasSubstr("[dialog] terms + \"You agree to keep the game fun for everybody, "
                               "to be kind\"\r\n"));
    EXPECT_TRUE(launcher.WaitForLog("[dialog] step 1 counts 1/10\r\n", kWaitMs));

    Click(launcher, kAgree, "-> step 2");
    Click(launcher, kNext, "-> step 8");
    Click(launcher, kBackIcons, "-> step 2");
    Click(launcher, kNext, "-> step 8");
    Click(launcher, kNextIcons, "step 10 page 0");
    log = launcher.Log();
    EXPECT_THAT(After(log, "CLogic::OnBtnClicked: ID_BTN_NEXT_ICONS"),
                HasSubstr("[dialog] checkbox_extapp_3 = \"App3\""));
    EXPECT_TRUE(launcher.WaitForLog("[dialog] step 10 counts 4/10\r\n", kWaitMs));
    Click(launcher, kNextExtapp, "step 10 page 1");
    Click(launcher, kNextExtapp, "step 10 page 2");
    log = After(launcher.Log(), "CLogic::OnBtnClicked: ID_BTN_NEXT_EXTAPP");
    // The third page holds the seventh application alone.
    EXPECT_THAT(log, HasSubstr("[dialog] checkbox_extapp_1 = \"App7\""));
    EXPECT_THAT(log, HasSubstr("[dialog] checkbox_extapp_2 hidden"));
    EXPECT_THAT(log, HasSubstr("[dialog] button_extapp_help_3 hidden"));
    EXPECT_TRUE(launcher.WaitForLog("[dialog] step 10 counts 6/10\r\n", kWaitMs));

    // A help button shows its application's help; OK goes back to the page.
    Click(launcher, kButtonExtappHelp1, "-> step 5 kind 0");
    ASSERT_TRUE(launcher.WaitForLog("Help 7\r\n", kWaitMs)) << launcher.Log();
    Click(launcher, kMboxOk, "-> step 10");

    Click(launcher, kBackExtapp, "step 10 page 1");
    Click(launcher, kBackExtapp, "step 10 page 0");
    Click(launcher, kBackExtapp, "-> step 8");
    Click(launcher, kNextIcons, "step 10 page 0");
    Click(launcher, kNextExtapp, "step 10 page 1");
    Click(launcher, kNextExtapp, "step 10 page 2");

    // After the last page the installation starts; the offered folder cannot be made (a file
    // holds its name), which the assistant reports, and OK leads back to the folder page.
    std::filesystem::create_directories(root_ / "sys/opt");
    WriteFileOrDie(root_ / "sys/opt/Talvora", "not a folder");
    Click(launcher, kNextExtapp, "-> step 5 kind 2");
    EXPECT_THAT(launcher.Log(), HasSubstr("Cant't prepare destination directory\r\n"));
    Click(launcher, kMboxOk, "-> step 2");

    // Close on the folder page asks first; No stays, and the terms can still be refused.
    Click(launcher, kClose, "-> step 5 kind 0");
    ASSERT_TRUE(launcher.WaitForLog("Are you sure?\r\n", kWaitMs)) << launcher.Log();
    Click(launcher, kMboxNo, "-> step 2");
    Click(launcher, kBack, "-> step 1");
    // Back on the terms, the list takes the keys.
    ASSERT_TRUE(launcher.WaitForLog("[dialog] terms focused\r\n", kWaitMs)) << launcher.Log();
    ASSERT_TRUE(platform::PostMessage(testing_support::LauncherDialogOf(launcher.Pid()),
                                      platform::WM_COMMAND, kDisagree, 0));
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
    log = launcher.Log();
    EXPECT_THAT(log, HasSubstr("CLogic::OnBtnClicked: ID_BTN_DISAGREE\r\nPostQuitMessage(0)"));
    EXPECT_THAT(log, Not(HasSubstr("CDownloader::DownloadUpdate:")));  // nothing was installed
}

TEST_F(InstallPagesRoadTest, MissingTermsAskForRetryAndRetryShowsThemOnceServed) {
    ASSERT_TRUE(Ready());
    LauncherProcess launcher(downloads_, image_);
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("-> step 5 kind 4\r\n", kWaitMs)) << launcher.Log();
    ASSERT_TRUE(launcher.WaitForMessageBox(kWaitMs)) << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("[dialog] mbox_retry shown"));
    EXPECT_THAT(launcher.Log(), HasSubstr("[dialog] mbox_cancel shown"));

    ServeLicense();
    Click(launcher, kMboxRetry, "-> step 1");
    EXPECT_THAT(launcher.Log(), HasSubstr("CDownloader::DownloadLicense: /client/license?LANG=en"));
    EXPECT_THAT(launcher.Log(), HasSubstr("[dialog] terms + \"Terms of play\""));
    launcher.Kill();
}

}  // namespace
