// The built launcher in a real X window, driven the way a player drives it: a private Xvfb, the
// launcher started with DISPLAY pointing at it, the pointer moved and clicked with xdotool at
// the pixels where the theme puts a control, and the screen read back to see what it shows.
// The frames the test looks at are saved as PNG files in its temporary folder. Skipped only
// where Xvfb or xdotool is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <tuple>

#include "core/client_launch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "skin/built_theme.h"
#include "support/launcher_process.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"
#include "support/xvfb_server.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using testing_support::LauncherProcess;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::ScreenPoint;
using testing_support::Shot;
using testing_support::WriteFileOrDie;
using testing_support::X11Probe;
using testing_support::XvfbServer;

constexpr std::uint32_t kRootColour = 0x3366CC;
constexpr int kWaitMs = 30000;
constexpr int kPollMs = 20;

// A control's rectangle in its step, window coordinates.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ScreenPoint Centre(ScreenPoint origin) const {
        return {origin.x + x + width / 2, origin.y + y + height / 2};
    }
};

// "x,y" of a theme attribute.
ScreenPoint Pair(const pugi::xml_node& node, const char* name) {
    ScreenPoint value;
    std::sscanf(node.attribute(name).as_string(), "%d,%d", &value.x, &value.y);
    return value;
}

// The step and size variant of the dialog's last "[dialog] step N (size V)" line; -1, -1 when
// none was written yet.
std::pair<int, int> ShownStep(const std::string& log) {
    std::pair<int, int> shown{-1, -1};
    for (std::size_t at = log.find("[dialog] step "); at != std::string::npos;
         at = log.find("[dialog] step ", at + 1)) {
        int step = 0, variant = 0;
        if (std::sscanf(log.c_str() + at, "[dialog] step %d (size %d)", &step, &variant) == 2) {
            shown = {step, variant};
        }
    }
    return shown;
}

// Whether the window's picture is on the screen: a window that is mapped but not painted yet
// shows the root through it. Looks at the middle and near the bottom edge.
bool Painted(const Shot& shot) {
    return !shot.empty() && shot.At(shot.width / 2, shot.height / 2) != kRootColour &&
           shot.At(shot.width / 2, shot.height - 24) != kRootColour;
}

// How many pixels of the two shots (of one size) differ.
int Differing(const Shot& a, const Shot& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) ++count;
    }
    return count;
}

// How many columns of a progress bar's place, from the left, show the bar's image, compared
// along its middle row: the lit part's width. The image's rounded ends blend with what is under
// them: those columns are not compared.
int LitWidth(const Shot& place, const skin::Bitmap& bar) {
    const int row = bar.height / 2;
    const int width = std::min(place.width, bar.width);
    int lit = 0;
    for (; lit < width && row < place.height; ++lit) {
        const std::uint8_t* bgra = bar.Row(row) + static_cast<std::size_t>(lit) * 4;
        const std::uint32_t colour =
            (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) | std::uint32_t{bgra[0]};
        if (bgra[3] == 0xFF && place.At(lit, row) != colour) break;
    }
    return lit;
}

class XvfbRoadTest : public testing_support::RoadTest {
protected:
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) server_ = new XvfbServer(1024, 768);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << XvfbServer::Executable() << " is not installed (Debian package xvfb)";
        }
        if (!testing_support::XdotoolInstalled()) {
            GTEST_SKIP() << testing_support::XdotoolExecutable()
                         << " is not installed (Debian package xdotool)";
        }
        ASSERT_TRUE(server_->ok()) << server_->error();
        env_.emplace_back("DISPLAY", server_->display());
        env_.emplace_back("LAUNCHER_WINDOW_BACKEND", "sdl");
        env_.emplace_back("SDL_VIDEODRIVER", "x11");
        x_.emplace(server_->display());
        ASSERT_TRUE(x_->ok()) << "cannot connect to " << server_->display();
        x_->PaintRoot(kRootColour);
        ASSERT_FALSE(launcher_.empty());
        ASSERT_FALSE(client_.empty());
    }

    void TearDown() override {
        for (const std::string& folder : {install_, Standard()})
            ::TerminateClientProcesses(folder + "/GameClient.exe");
    }

    // The folder an installer offers.
    std::string Standard() const { return root_ / "sys/opt/Talvora"; }

    // Publishes the files and serves them with nginx (locationConfig: its extra directives);
    // the launcher branded for that server.
    std::string PublishAndBrand(const FileSet& files, const std::string& locationConfig) {
        if (!Serve(files, "", locationConfig)) return {};
        return Brand(nginx_->url());
    }

    // Polls until done() holds; false after timeoutMs.
    static bool Await(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
        for (int waited = 0; waited < timeoutMs; waited += kPollMs) {
            if (done()) return true;
            platform::SleepMs(kPollMs);
        }
        return done();
    }

    // The rectangle of the control `func` (or of the first element of that name: the busy bar
    // has no func) on step `step` of the theme as the build packs it, step 0 for the elements
    // all steps share (caption, counter): its position and size, or the size of its background
    // image (progress bars).
    Box ControlBox(const char* themeArchive, int step, const char* func) {
        skin_testing::BuiltTheme theme;
        theme.Load(themeArchive);
        const pugi::xml_node holder = step == 0 ? theme.Forms()
                                                : theme.Forms().find_child_by_attribute(
                                                      "step", "num", std::to_string(step).c_str());
        const pugi::xml_node control = holder.find_child([&](const pugi::xml_node& child) {
            return std::strcmp(child.attribute("func").as_string(), func) == 0 ||
                   std::strcmp(child.name(), func) == 0;
        });
        if (!control) {
            ADD_FAILURE() << themeArchive << " has no control " << func << " on step " << step;
            return {};
        }
        const ScreenPoint pt = Pair(control, "pt");
        ScreenPoint size = Pair(control, "size");
        if (size.x == 0 && control.attribute("imgBg")) {
            const skin::Bitmap background = theme.Image(control, "imgBg");
            size = {background.width, background.height};
        }
        return {pt.x, pt.y, size.x, size.y};
    }

    // The image `attribute` of the control `func` on step `step` of the theme as the build packs
    // it.
    static skin::Bitmap ControlImage(const char* themeArchive, int step, const char* func,
                                     const char* attribute) {
        skin_testing::BuiltTheme theme;
        theme.Load(themeArchive);
        return theme.Image(theme.Forms()
                               .find_child_by_attribute("step", "num", std::to_string(step).c_str())
                               .find_child_by_attribute("func", func),
                           attribute);
    }

    // The "x,y" attribute `name` of step `step` of the theme as the build packs it.
    static ScreenPoint StepSize(const char* themeArchive, int step, const char* name) {
        skin_testing::BuiltTheme theme;
        theme.Load(themeArchive);
        const pugi::xml_node element =
            theme.Forms().find_child_by_attribute("step", "num", std::to_string(step).c_str());
        EXPECT_TRUE(element.attribute(name))
            << themeArchive << ": step " << step << " has no " << name;
        return Pair(element, name);
    }

    // The size of step `step`'s background image in the theme as the build packs it: the
    // window's size while it shows the step (but for the single page's size variants).
    static ScreenPoint StepImageSize(const char* themeArchive, int step) {
        skin_testing::BuiltTheme theme;
        theme.Load(themeArchive);
        const skin::Bitmap image = theme.Image(
            theme.Forms().find_child_by_attribute("step", "num", std::to_string(step).c_str()),
            "img");
        return {image.width, image.height};
    }

    // Waits until the launcher's window is on the screen; 0 (with a failure) when it is not.
    X11Probe::XWindow WindowOf(LauncherProcess& launcher) {
        X11Probe::XWindow window = 0;
        EXPECT_TRUE(Await([&] { return (window = x_->FindViewableByPid(launcher.Pid())) != 0; }))
            << "no window of the launcher appeared on " << server_->display() << "\n"
            << launcher.Log();
        return window;
    }

    // Waits until the dialog's last shown step is `step` and the screen shows it: the step
    // counter's place (the counter of another step, or none) differs from `before`, the frame of
    // the step before (the window takes a moment to show what the log already says). That
    // frame, saved as name.png; empty with a failure when it does not come.
    Shot AwaitStep(LauncherProcess& launcher, X11Probe::XWindow window, int step,
                   const Shot& before, const std::string& name) {
        const Box counter = ControlBox("Talvora.rar", 0, "text_step");
        const ScreenPoint size = StepImageSize("Talvora.rar", step);
        const auto counterOf = [&](const Shot& frame) {
            return frame.Crop(counter.x, counter.y, counter.width, counter.height);
        };
        Shot shot;
        const bool shown = Await([&] {
            if (ShownStep(launcher.Log()).first != step) return false;
            shot = x_->GrabWindow(window);
            return shot.width == size.x && shot.height == size.y && Painted(shot) &&
                   (before.empty() || counterOf(shot) != counterOf(before));
        });
        EXPECT_TRUE(shown) << "step " << step << " did not reach the screen; the dialog shows step "
                           << ShownStep(launcher.Log()).first << "\n"
                           << launcher.Log();
        if (!shown) return {};
        Save(shot, name);
        return shot;
    }

    // Saves a frame as name.png in the test's folder, and in SKIN_SCREENSHOT_DIR when that names
    // a folder (to look at after the run).
    void Save(const Shot& shot, const std::string& name) {
        if (shot.empty()) return;
        EXPECT_TRUE(testing_support::SaveShotPng(shot, root_ / (name + ".png")));
        const char* folder = std::getenv("SKIN_SCREENSHOT_DIR");
        if (folder != nullptr && *folder != '\0') {
            EXPECT_TRUE(
                testing_support::SaveShotPng(shot, std::string(folder) + "/road-" + name + ".png"));
        }
    }

    // Moves the pointer to a point of the screen; false with a failure when it does not get there.
    bool MoveTo(ScreenPoint at) {
        // Not with --sync: xdotool waits for ever when the pointer already stands there.
        const std::string error =
            testing_support::Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
        EXPECT_EQ(error, "");
        const bool there = error.empty() && Await([&] { return x_->Pointer() == at; }, 5000);
        EXPECT_TRUE(there) << "the pointer did not reach " << at.x << "," << at.y;
        return there;
    }

    // Moves the pointer off the window, then onto the centre of the control, and waits until the
    // control's pixels change (its hover look); false with a failure when they do not. (The
    // controls of two steps may share a place: one may appear under a pointer that stands still.)
    bool Hover(X11Probe::XWindow window, const Box& box, const std::string& what) {
        const auto look = [&] {
            const ScreenPoint o = x_->Origin(window);
            return x_->Grab(o.x + box.x, o.y + box.y, box.width, box.height);
        };
        if (!MoveTo({2, 2})) return false;
        Shot normal = look();
        EXPECT_TRUE(Await([&] {
            platform::SleepMs(60);
            const Shot again = look();
            const bool settled = again == normal;
            normal = again;
            return settled;
        })) << what
            << " does not settle to its normal look";
        if (!MoveTo(box.Centre(x_->Origin(window)))) return false;
        const bool changed = Await([&] { return look() != normal; }, 5000);
        EXPECT_TRUE(changed) << "hovering " << what << " changed nothing on the screen";
        return changed;
    }

    // Installs from the single page of the user's chosen theme with real clicks from the first
    // frame to the client's start: the terms ticked (Install turns from its disabled look), for
    // a portable installation the settings opened and the portable box ticked, then Install; the
    // bar fills on the page while the release comes, the client starts and the launcher ends,
    // leaving the installation with its own launcher (marked when portable).
    void InstallFromTheSinglePage(bool portable) {
        ASSERT_TRUE(platform::registry::SetString(platform::Hive::CurrentUser,
                                                  "Software\\Quennet\\Talvora\\Themes", "Theme",
                                                  "Talvora Compact"));
        // 6 MiB at 1 MiB/s: the bar is seen filling for a few seconds.
        const std::string image = PublishAndBrand(
            {{"GameClient.exe", client_}, {"data\\world.bin", RandomBytes(6 << 20, 11)}},
            "limit_rate 1m;");
        ASSERT_FALSE(image.empty());
        const char* theme = "TalvoraCompact.rar";
        const Box terms = ControlBox(theme, 12, "single_install_checkbox_terms");
        const Box details = ControlBox(theme, 12, "single_install_checkbox_details");
        const Box guest = ControlBox(theme, 12, "single_install_checkbox_guest");
        const Box install = ControlBox(theme, 12, "single_install_button_install");
        const Box bar = ControlBox(theme, 12, "single_install_progress");
        const skin::Bitmap barImage = ControlImage(theme, 12, "single_install_progress", "imgBar");
        const ScreenPoint compact = StepSize(theme, 12, "size0");
        const ScreenPoint full = StepSize(theme, 12, "size3");
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(barImage.Empty());
        // The frames are saved as install-<kind>-<moment>.png.
        const std::string frames = portable ? "install-portable-" : "install-standard-";
        // A check box's box is at its left end, as tall as the control.
        const auto boxOf = [](const Box& control) {
            return Box{control.x, control.y, control.height, control.height};
        };

        const std::string downloads = root_ / "Downloads";
        LauncherProcess launcher(downloads, image);
        ASSERT_TRUE(launcher.Start());
        const X11Probe::XWindow window = WindowOf(launcher);
        ASSERT_NE(window, 0u);
        Shot first;
        ASSERT_TRUE(Await([&] { return Painted(first = x_->GrabWindow(window)); }))
            << "the window is never painted\n"
            << launcher.Log();
        Save(first, frames + "first");
        const auto part = [&](const Box& box) {
            const ScreenPoint o = x_->Origin(window);
            return x_->Grab(o.x + box.x, o.y + box.y, box.width, box.height);
        };
        // Waits until the window has that size and is painted; its frame, saved as name.png.
        const auto awaitSize = [&](ScreenPoint size, const std::string& name) {
            Shot shot;
            EXPECT_TRUE(Await([&] {
                shot = x_->GrabWindow(window);
                return shot.width == size.x && shot.height == size.y && Painted(shot);
            })) << "the window did not become "
                << size.x << "x" << size.y << "; it is " << x_->Size(window).x << "x"
                << x_->Size(window).y << "\n"
                << launcher.Log();
            Save(shot, name);
            return shot;
        };

        ASSERT_TRUE(
            launcher.WaitForLog("[dialog] single_install_checkbox_terms enabled\r\n", kWaitMs))
            << launcher.Log();
        ASSERT_FALSE(awaitSize(compact, frames + "page").empty());
        const Shot disabledInstall = part(install);

        // Each check box: its pixels change once ticked (the pointer still on it).
        std::vector<std::tuple<Box, const char*, int>> ticks{{terms, "terms", 0}};
        if (portable) {
            ticks.insert(ticks.end(), {{details, "details", 3}, {guest, "guest", 3}});
        }
        for (const auto& [control, name, variant] : ticks) {
            SCOPED_TRACE(name);
            const Box box = boxOf(control);
            ASSERT_TRUE(Hover(window, box, std::string("the ") + name + " check box"));
            const Shot hovered = part(box);
            Click();
            EXPECT_TRUE(Await([&] { return part(box) != hovered; }, 5000))
                << "the " << name << " box looks the same after the click\n"
                << launcher.Log();
            ASSERT_TRUE(launcher.WaitForLog(
                std::string("[dialog] single_install_checkbox_") + name + " checked", kWaitMs))
                << launcher.Log();
            awaitSize(variant == 0 ? compact : full, frames + name);
            ASSERT_FALSE(HasFailure());
            if (variant == 0) {
                EXPECT_TRUE(Await([&] { return part(install) != disabledInstall; }, 5000))
                    << "Install keeps its disabled look once the terms are ticked\n"
                    << launcher.Log();
            }
        }

        ASSERT_TRUE(Hover(window, install, "Install"));
        Click();
        ASSERT_TRUE(launcher.WaitForLog(
            portable ? "Start - guest install\r\n" : "--- Start Install ---\r\n", kWaitMs))
            << launcher.Log();
        // The settings fold away; the bar on the page fills while the release comes.
        ASSERT_FALSE(awaitSize(compact, frames + "started").empty());
        // The page's busy bar runs over the same place: the lit part is the run of columns from the
        // left that show the bar's own image.
        std::vector<int> lit{LitWidth(part(bar), barImage)};
        EXPECT_TRUE(Await([&] {
            const int now = LitWidth(part(bar), barImage);
            // The assistant's work fills the bar before the download starts it again.
            if (now < lit.back()) lit = {now};
            if (now > lit.back()) {
                lit.push_back(now);
                Save(x_->GrabWindow(window), frames + "progress-" + std::to_string(lit.size() - 1));
            }
            return lit.size() > 3;
        })) << "the progress bar does not fill on the screen; lit columns seen: "
            << ::testing::PrintToString(lit) << "\n"
            << launcher.Log();

        int exitCode = -1;
        ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(x_->Viewable(window)) << "the window outlived the launcher";
        EXPECT_TRUE(Await([&] {
            return ReadFileOrEmpty(record_).find("cmdline ") != std::string::npos;
        })) << "the client did not start\n"
            << launcher.Log();
        EXPECT_EQ(platform::IsRegularFile(Standard() + "/guest.dat"), portable);
        EXPECT_TRUE(ReadFileOrEmpty(Standard() + "/Launcher.exe") == image)
            << "the folder holds no copy of the launcher";
        EXPECT_TRUE(ReadFileOrEmpty(Standard() + "/GameClient.exe") == client_);
    }

    static void Click() { EXPECT_EQ(testing_support::Xdotool({"click", "1"}), ""); }

    static XvfbServer* server_;
    std::list<ScopedEnv> env_;
    std::optional<X11Probe> x_;
    std::string install_ = root_ / "Talvora Game";
};

XvfbServer* XvfbRoadTest::server_ = nullptr;

// A portable folder is brought up to date in the skinned window: the download with its bar
// filling on the screen, Cancel asking first (No goes on), the status page while the client
// starts, and the launcher ending once it has. Every click is a pointer click on the control's
// pixels, every check of what the player sees is made on the screen.
TEST_F(XvfbRoadTest, PortableFolderUpdatesInTheSkinnedWindowWithRealClicks) {
    platform::CreateFolderPath(install_);
    WriteFileOrDie(install_ + "/guest.dat", "");
    // The client takes a moment to say it is up: the status page stays on the screen meanwhile.
    WriteFileOrDie(root_ / "fake.conf", "record = " + record_ +
                                            "\nshort_name = Talvora\n"
                                            "window_class = Mirevo Game Client Window Class\n"
                                            "start_delay_ms = 1500\n"
                                            "stay_ms = 3000\n");
    // The package comes slowly enough for the bar to be seen filling and for the question to be
    // answered well before it is whole (8 MiB at 768 KiB/s: about ten seconds).
    const std::string image =
        PublishAndBrand({{"GameClient.exe", client_}, {"data\\world.bin", RandomBytes(8 << 20, 7)}},
                        "limit_rate 768k;");
    ASSERT_FALSE(image.empty());
    const Box bar = ControlBox("Talvora.rar", 3, "download_progress");
    const Box cancel = ControlBox("Talvora.rar", 3, "cancel_download");
    const Box no = ControlBox("Talvora.rar", 5, "mbox_no");
    const Box busy = ControlBox("Talvora.rar", 11, "spriteRange");
    ASSERT_FALSE(HasFailure());

    LauncherProcess launcher(install_, image);
    ASSERT_TRUE(launcher.Start());
    const X11Probe::XWindow window = WindowOf(launcher);
    ASSERT_NE(window, 0u);
    Save(x_->GrabWindow(window), "first");

    const Shot download = AwaitStep(launcher, window, 3, {}, "download");
    ASSERT_FALSE(download.empty());
    const auto part = [&](const Box& box) {
        const ScreenPoint o = x_->Origin(window);
        return x_->Grab(o.x + box.x, o.y + box.y, box.width, box.height);
    };
    // The bar fills: its lit part on the screen grows step by step while the package comes.
    const Shot empty = part(bar);
    const auto fills = [&](int times) {
        std::vector<int> lit{Differing(empty, part(bar))};
        return Await([&] {
            const int now = Differing(empty, part(bar));
            if (now > lit.back()) lit.push_back(now);
            return static_cast<int>(lit.size()) > times;
        });
    };
    ASSERT_TRUE(fills(2)) << "the progress bar does not fill on the screen\n" << launcher.Log();

    // Cancel asks first; No goes back to the download, which goes on.
    ASSERT_TRUE(Hover(window, cancel, "Cancel"));
    Click();
    const Shot question = AwaitStep(launcher, window, 5, download, "question");
    ASSERT_FALSE(question.empty());
    EXPECT_THAT(launcher.Log(), HasSubstr("CLogic::OnBtnClicked: ID_BTN_CANCEL\r\n"));
    EXPECT_THAT(launcher.Log(), HasSubstr("Are you sure?\r\n"));
    ASSERT_TRUE(Hover(window, no, "No"));
    Save(x_->GrabWindow(window), "question-hover-no");
    Click();
    ASSERT_TRUE(launcher.WaitForLog("CLogic::OnBtnClicked: ID_MBOX_BTN_NO\r\n", kWaitMs))
        << launcher.Log();
    ASSERT_FALSE(AwaitStep(launcher, window, 3, question, "download-again").empty());
    EXPECT_TRUE(fills(1)) << "the progress bar stands still after No\n" << launcher.Log();

    // Once the package is in, the status page shows while the client starts, its busy bar
    // moving on the screen.
    ASSERT_FALSE(AwaitStep(launcher, window, 11, download, "launching").empty());
    std::vector<Shot> looks{part(busy)};
    EXPECT_TRUE(Await([&] {
        const Shot now = part(busy);
        if (std::find(looks.begin(), looks.end(), now) == looks.end()) looks.push_back(now);
        return looks.size() >= 3;
    })) << "the busy bar of the status page does not move on the screen\n"
        << launcher.Log();
    EXPECT_THAT(launcher.Log(), HasSubstr("Wizard: step 3 -> step 11 phase 5\r\n"));

    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
    EXPECT_EQ(exitCode, 0);
    EXPECT_THAT(ReadFileOrEmpty(record_), HasSubstr("cmdline "));
    EXPECT_FALSE(x_->Viewable(window)) << "the window outlived the launcher";
}

// The single-page installer of the user's chosen theme: the details check box, clicked on its
// box, grows the window to the variant with the installation settings and shrinks it back;
// Cancel ends the launcher.
TEST_F(XvfbRoadTest, SinglePageDetailsSwitchResizesTheWindow) {
    ASSERT_TRUE(platform::registry::SetString(platform::Hive::CurrentUser,
                                              "Software\\Quennet\\Talvora\\Themes", "Theme",
                                              "Talvora Compact"));
    const std::string image = PublishAndBrand({{"GameClient.exe", client_}}, "");
    ASSERT_FALSE(image.empty());
    const char* theme = "TalvoraCompact.rar";
    const Box details = ControlBox(theme, 12, "single_install_checkbox_details");
    const Box cancel = ControlBox(theme, 12, "single_install_button_cancel");
    const ScreenPoint compact = StepSize(theme, 12, "size0");
    const ScreenPoint full = StepSize(theme, 12, "size3");
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(compact, full) << "the single page's size variants do not differ";
    // The check box's box is at its left end, as tall as the control.
    const Box box{details.x, details.y, details.height, details.height};

    LauncherProcess launcher(root_ / "Downloads", image);
    ASSERT_TRUE(launcher.Start());
    const X11Probe::XWindow window = WindowOf(launcher);
    ASSERT_NE(window, 0u);
    const auto awaitVariant = [&](int variant, ScreenPoint size, const std::string& name) {
        Shot shot;
        const bool shown = Await([&] {
            if (ShownStep(launcher.Log()) != std::pair{12, variant}) return false;
            shot = x_->GrabWindow(window);
            return shot.width == size.x && shot.height == size.y && Painted(shot);
        });
        EXPECT_TRUE(shown) << "the window did not become the single page of " << size.x << "x"
                           << size.y << " (variant " << variant << "); it is " << x_->Size(window).x
                           << "x" << x_->Size(window).y << "\n"
                           << launcher.Log();
        if (shown) Save(shot, name);
        return shown;
    };
    ASSERT_TRUE(awaitVariant(0, compact, "single"));
    EXPECT_THAT(launcher.Log(), HasSubstr("Launhcer run mode: rmInstall"));

    for (const auto& [variant, size, name] :
         {std::tuple{3, full, "single-details"}, std::tuple{0, compact, "single-again"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Hover(window, box, "the details check box"));
        Click();
        ASSERT_TRUE(awaitVariant(variant, size, name));
    }
    EXPECT_EQ(testing_support::CountOf(launcher.Log(),
                                       "CLogic::OnBtnClicked: "
                                       "ID_SINGLEPAGEINSTALL_BTN_CHECKBOX_DETAILS\r\n"),
              2u);

    ASSERT_TRUE(Hover(window, cancel, "Cancel"));
    Click();
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kWaitMs, &exitCode)) << launcher.Log();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(x_->Viewable(window)) << "the window outlived the launcher";
}

// Portable: no assistant is asked; the folder is marked.
TEST_F(XvfbRoadTest, SinglePagePortableInstallClickedFromTheFirstFrameToTheClient) {
    InstallFromTheSinglePage(true);
}

// Standard: the elevated assistant puts the machine-wide traces in place first.
TEST_F(XvfbRoadTest, SinglePageStandardInstallClickedFromTheFirstFrameToTheClient) {
    InstallFromTheSinglePage(false);
}

}  // namespace
