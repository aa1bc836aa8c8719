// The single-page installer end to end: an installer run with the user's theme "Talvora Compact"
// against a real nginx, the user's clicks on the page's controls sent from outside (BM_CLICK, so
// a disabled control refuses them like under the pointer), and the frames the window showed
// written by the dialog's frame dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "install_road_fixture.h"
#include "platform/registry.h"
#include "skin/control_ids.h"
#include "skin/png_image.h"

namespace {

using install_road::kWaitMs;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::LauncherProcess;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WriteFileOrDie;

class SinglePageRoadTest : public install_road::InstallRoadTest {
protected:
    SinglePageRoadTest() {
        Serve({{"GameClient.exe", "client"}}, "pack full client.pkg\n");
        EXPECT_TRUE(platform::registry::SetString(platform::Hive::CurrentUser,
                                                  "Software\\Quennet\\Talvora\\Themes", "Theme",
                                                  "Talvora Compact"));
        // The folder chooser: answers with the folder in `answer_`, or is cancelled without it.
        platform::CreateFolderPath(bin_);
        WriteFileOrDie(bin_ + "/zenity",
                       "#!/bin/sh\n[ -f '" + answer_ + "' ] || exit 1\ncat '" + answer_ + "'\n");
        std::filesystem::permissions(bin_ + "/zenity", std::filesystem::perms::owner_all);
    }

    // Clicks a control as the user would and waits for `then` in the log.
    static void UserClick(LauncherProcess& launcher, int control, const std::string& then) {
        PostAndWait(launcher, platform::BM_CLICK, 0, control, then);
    }

    // The size of the frame written after the last `mark` in the log.
    static std::pair<int, int> FrameSizeAfter(const LauncherProcess& launcher,
                                              const std::string& mark) {
        const std::string written = "[dialog] frame written: ";
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            const std::string tail = After(launcher.Log(), mark);
            const std::size_t at = tail.find(written);
            const std::size_t end = at == std::string::npos ? at : tail.find("\r\n", at);
            if (end != std::string::npos) {
                const std::string path =
                    tail.substr(at + written.size(), end - at - written.size());
                const std::string bytes = ReadFileOrEmpty(path);
                skin::PngImage png;
                EXPECT_TRUE(png.Decode(bytes.data(), bytes.size())) << path << ": " << png.Error();
                return {png.Width(), png.Height()};
            }
            platform::SleepMs(20);
        }
        ADD_FAILURE() << "no frame written after " << mark << "\n" << launcher.Log();
        return {0, 0};
    }

    std::string bin_ = root_ / "bin";
    std::string answer_ = root_ / "zenity-answer";
    ScopedEnv path_{"PATH", bin_ + ":" + std::string(std::getenv("PATH"))};
    ScopedEnv dump_{"LAUNCHER_FRAME_DUMP", root_ / "frames"};
};

TEST_F(SinglePageRoadTest, TermsBoxDetailsSwitchAndFolderChooser) {
    ASSERT_TRUE(Ready());
    LauncherProcess launcher(downloads_, image_);
    ASSERT_TRUE(launcher.Start());
    const std::string ready = "[dialog] single_install_text_progress_info = \"Please read";
    ASSERT_TRUE(launcher.WaitForLog(ready, kWaitMs)) << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("Launhcer run mode: rmInstall"));
    // No license is fetched for the single page: its terms are a link.
    EXPECT_THAT(nginx_->AccessLog(), Not(HasSubstr("/license")));
    EXPECT_EQ(FrameSizeAfter(launcher, ready), std::make_pair(452, 330));

    // Install waits for the terms box; the box enables it and takes it back.
    UserClick(launcher, kSingleInstallButtonInstall,
              "[dialog] single_install_button_install not clicked: disabled\r\n");
    struct TermsCase {
        const char* install;
        const char* hint;
    };
    const TermsCase terms[] = {
        {"enabled", "Ready to install"},
        {"disabled", "Please read Terms and Conditions"},
        {"enabled", "Ready to install"},
    };
    for (const TermsCase& c : terms) {
        SCOPED_TRACE(c.install);
        UserClick(launcher, kSingleInstallCheckboxTerms,
                  "CLogic::OnBtnClicked: ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_TERMS\r\n");
        const std::string log =
            After(launcher.Log(), "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_TERMS\r\n");
        EXPECT_THAT(log, HasSubstr(std::string("[dialog] single_install_button_install ") +
                                   c.install + "\r\n"));
        EXPECT_THAT(log, HasSubstr(std::string("[dialog] single_install_text_progress_info = \"") +
                                   c.hint + "\"\r\n"));
    }

    // The details switch shows the settings in the taller size variant and hides them again.
    struct DetailsCase {
        int variant;
        const char* shown;
        std::pair<int, int> frame;
    };
    const DetailsCase details[] = {{3, "shown", {452, 461}}, {0, "hidden", {452, 330}}};
    for (const DetailsCase& c : details) {
        SCOPED_TRACE(c.variant);
        const std::string step = "[dialog] step 12 (size " + std::to_string(c.variant) + ")\r\n";
        UserClick(launcher, kSingleInstallCheckboxDetails, step);
        const std::string log = After(launcher.Log(), "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_DETAILS");
        for (const char* name :
             {"single_install_checkbox_icon_desktop", "single_install_checkbox_guest",
              "single_install_button_guest", "single_install_sprite_hide"}) {
            EXPECT_THAT(log, HasSubstr("[dialog] " + std::string(name) + " " + c.shown + "\r\n"));
        }
        EXPECT_EQ(FrameSizeAfter(launcher, step), c.frame);
    }

    // Browse: a cancelled chooser leaves the folder; a chosen one gets the product's name.
    const std::string browse = "CLogic::OnBtnClicked: ID_BTN_CHANGE_FOLDER\r\n";
    UserClick(launcher, kSingleInstallButtonBrowse, browse);
    // The chooser runs on the dialog thread: a refused click after it marks its end.
    UserClick(launcher, kSingleInstallButtonCancelUpdate,
              "[dialog] single_install_button_cancel_update not clicked: hidden\r\n");
    EXPECT_THAT(After(launcher.Log(), browse), Not(HasSubstr("single_install_text_folder =")));
    WriteFileOrDie(answer_, "/picked/Games/\n");
    UserClick(launcher, kSingleInstallButtonBrowse,
              "[dialog] single_install_text_folder = \"/picked/Games/Talvora\"\r\n");

    // The installation itself is another road; Install is ready for it.
    EXPECT_THAT(After(launcher.Log(), "[dialog] single_install_button_install "),
                HasSubstr("single_install_button_install enabled"));
    launcher.Kill();
}

}  // namespace
