// The live language switch end to end: an installer run with the single-page theme against a real
// nginx, German picked in the language box from outside (CB_SETCURSEL, then CBN_SELCHANGE), every
// visible control re-texted, the frames the window showed before and after written by the
// dialog's frame dump, and the terms link taking the new language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "install_road_fixture.h"
#include "platform/registry.h"
#include "skin/control_ids.h"
#include "skin/png_image.h"

namespace {

using install_road::kWaitMs;
using ::testing::HasSubstr;
using testing_support::LauncherProcess;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::WriteFileOrDie;

constexpr platform::WPARAM kSelChange = 1;  // CBN_SELCHANGE, the high word of WM_COMMAND

// A control's place on the single page, from the theme's description.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

Box BoxOf(const pugi::xml_node& node) {
    Box box;
    std::sscanf(node.attribute("pt").as_string(), "%d,%d", &box.x, &box.y);
    std::sscanf(node.attribute("size").as_string(), "%d,%d", &box.width, &box.height);
    return box;
}

skin::Bitmap ReadPng(const std::string& path) {
    const std::string bytes = ReadFileOrEmpty(path);
    skin::PngImage png;
    EXPECT_TRUE(png.Decode(bytes.data(), bytes.size())) << path << ": " << png.Error();
    return png.TakePixels();
}

// Pixels of the box that differ between the two frames.
int Differing(const skin::Bitmap& a, const skin::Bitmap& b, const Box& box) {
    int differing = 0;
    for (int y = box.y; y < box.y + box.height && y < a.height; ++y) {
        for (int x = box.x; x < box.x + box.width && x < a.width; ++x) {
            const std::uint8_t* p = a.Row(y) + x * 4;
            const std::uint8_t* q = b.Row(y) + x * 4;
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++differing;
        }
    }
    return differing;
}

class LanguageSwitchRoadTest : public install_road::InstallRoadTest {
protected:
    LanguageSwitchRoadTest() {
        Serve({{"GameClient.exe", "client"}}, "pack full client.pkg\n");
        // The user's theme choice: the installer on a single page, which has the language box.
        EXPECT_TRUE(platform::registry::SetString(platform::Hive::CurrentUser,
                                                  "Software\\Quennet\\Talvora\\Themes", "Theme",
                                                  "Talvora Compact"));
        // The terms link goes to a stand-in for the desktop's opener, which notes what it opens.
        platform::CreateFolderPath(bin_);
        WriteFileOrDie(bin_ + "/xdg-open", "#!/bin/sh\necho \"$1\" > '" + opened_ + "'\n");
        std::filesystem::permissions(bin_ + "/xdg-open", std::filesystem::perms::owner_all);
    }

    // Waits until a frame is written after the last `mark` in the log; its path.
    static std::string FrameAfter(const LauncherProcess& launcher, const std::string& mark) {
        const std::string written = "[dialog] frame written: ";
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            const std::string tail = After(launcher.Log(), mark);
            const std::size_t at = tail.find(written);
            if (at != std::string::npos && tail.find("\r\n", at) != std::string::npos) {
                const std::size_t start = at + written.size();
                return tail.substr(start, tail.find("\r\n", start) - start);
            }
            platform::SleepMs(20);
        }
        ADD_FAILURE() << "no frame written after " << mark << "\n" << launcher.Log();
        return {};
    }

    std::string bin_ = root_ / "bin";
    std::string opened_ = root_ / "opened";
    std::string frames_ = root_ / "frames";
    ScopedEnv path_{"PATH", bin_ + ":" + std::string(std::getenv("PATH"))};
    ScopedEnv dump_{"LAUNCHER_FRAME_DUMP", frames_};
};

TEST_F(LanguageSwitchRoadTest, GermanRetextsEveryVisibleControlOfTheSinglePage) {
    ASSERT_TRUE(Ready());
    LauncherProcess launcher(downloads_, image_);
    ASSERT_TRUE(launcher.Start());
    // The single page is reset for the user once the server information is in.
    const std::string ready = "[dialog] single_install_text_progress_info = \"Please read";
    ASSERT_TRUE(launcher.WaitForLog(ready, kWaitMs)) << launcher.Log();
    const std::string english = FrameAfter(launcher, ready);
    ASSERT_FALSE(english.empty());
    EXPECT_THAT(launcher.Log(), HasSubstr("[dialog] language selects 0\r\n"));

    PostAndWait(launcher, platform::CB_SETCURSEL, 1, kLanguage, "[dialog] language selects 1\r\n");
    const std::string switched = "CLogic::OnCBNSelChange: ID_CMB_LANGUAGE\r\n";
    PostAndWait(launcher, platform::WM_COMMAND, kLanguage | (kSelChange << 16), 0, switched);
    const std::string german = FrameAfter(launcher, switched);
    ASSERT_FALSE(german.empty());

    // Every control the collapsed single page shows, with its text from the German table.
    struct Row {
        int control;
        const char* text;
    };
    const Row rows[] = {
        {kSingleInstallTextProgressInfo, "Bitte lesen Sie die Nutzungsbedingungen"},
        {kSingleInstallButtonBrowse, "Durchsuchen"},
        {kSingleInstallCheckboxTerms, "Zustimmen"},
        {kSingleInstallButtonTerms, "Nutzungsbedingungen"},
        {kSingleInstallCheckboxDetails, "Installationseinstellungen"},
        {kSingleInstallButtonInstall, "Installieren"},
        {kSingleInstallButtonCancel, "Abbrechen"},
    };
    const std::string log = After(launcher.Log(), switched);
    pugi::xml_document theme;
    ASSERT_TRUE(theme.load_file(BUILT_RESOURCES_DIR "/TalvoraCompact.xml"));
    const skin::Bitmap before = ReadPng(english);
    const skin::Bitmap after = ReadPng(german);
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    for (const Row& row : rows) {
        const std::string name = ControlName(row.control);
        SCOPED_TRACE(name);
        const std::string line = "[dialog] " + name + " = \"";
        const std::size_t at = log.rfind(line);
        ASSERT_NE(at, std::string::npos) << "not re-texted:\n" << log;
        EXPECT_EQ(log.substr(at + line.size(), log.find("\"\r\n", at) - at - line.size()),
                  row.text);
        const pugi::xml_node node =
            theme.select_node(("//step[@num='12']/*[@func='" + name + "']").c_str()).node();
        ASSERT_TRUE(node);
        EXPECT_GT(Differing(before, after, BoxOf(node)), 20) << "the picture did not change";
    }
    // The caption is the product's name and the language-neutral "Launcher" in both.
    const pugi::xml_node caption = theme.select_node("//forms/text_caption").node();
    ASSERT_TRUE(caption);
    EXPECT_EQ(Differing(before, after, BoxOf(caption)), 0);

    // The terms the user opens now are the German ones.
    PostAndWait(launcher, platform::BM_CLICK, 0, kSingleInstallButtonTerms, "/terms?LANG=de\r\n");
    for (int waited = 0; waited < kWaitMs && ReadFileOrEmpty(opened_).empty(); waited += 20) {
        platform::SleepMs(20);
    }
    EXPECT_EQ(ReadFileOrEmpty(opened_), nginx_->url() + "/terms?LANG=de\n");
    launcher.Kill();
}

}  // namespace
