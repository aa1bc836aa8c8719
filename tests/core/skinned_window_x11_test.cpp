// The launcher's skinned dialog with the built-in theme in a real window: a private Xvfb started
// by the test, the pointer driven with xdotool, the screen read back through Xlib. Skipped only
// where Xvfb is not installed. With SKIN_SCREENSHOT_DIR naming a folder, the pictures of the
// window the tests look at are written there as PNG files as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/skinned_dialog.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "skin/built_theme.h"
#include "skin/control_factory.h"
#include "skin/control_ids.h"
#include "skin/system_text_renderer.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"
#include "support/xvfb_server.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::Shot;
using testing_support::X11Probe;
using testing_support::XvfbServer;
using Point = testing_support::ScreenPoint;

constexpr std::uint32_t kRootColour = 0x3366CC;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr std::uintptr_t kPollTimer = 98;

class ClickRecorder : public ISkinFormNotify {
public:
    void OnBtnClicked(int controlId) override { clicks.push_back(controlId); }
    void OnCBNSelChange(int controlId) override { selChanges.push_back(controlId); }
    std::vector<int> clicks;
    std::vector<int> selChanges;
};

// What the controller would put into the controls, by the control's name.
const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"headline_terms_info", "License agreement"},
        {"disagree", "Decline"},
        {"agree", "Accept"},
        {"headline_dest_info", "Where to install"},
        {"text_programwill", "Talvora will be installed into this folder:"},
        {"folder", "/home/player/Games/Talvora"},
        {"change_folder", "Change"},
        {"checkbox_guest", "Portable"},
        {"portable_help", "?"},
        {"cancel_destfolder", "Cancel"},
        {"back", "< Back"},
        {"next", "Next >"},
        {"headline_download_info", "Downloading"},
        {"download_info", "137.4 MB of 372.0 MB, 4.2 MB/s"},
        {"cancel_download", "Cancel"},
        {"headline_download_launch_info", "Ready to play"},
        {"text_downloadcompleted", "Download completed."},
        {"text_clicklaunch", "Click Play to start the game."},
        {"launch", "Play"},
        {"headline_icons_info", "Shortcuts"},
        {"checkbox_icon_desktop", "Desktop"},
        {"checkbox_icon_startmenu", "Start menu"},
        {"checkbox_icon_programs", "Programs menu"},
        {"cancel_icons", "Cancel"},
        {"back_icons", "< Back"},
        {"next_icons", "Next >"},
        {"headline_firstpage_info", "Checking for updates"},
        {"firstpage_info", "Connecting to the update server..."},
        {"cancel_firstpage", "Cancel"},
    };
    return texts;
}

class SkinnedWindowX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) server_ = new XvfbServer(kScreenWidth, kScreenHeight);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << XvfbServer::Executable() << " is not installed (Debian package xvfb)";
        }
        ASSERT_TRUE(server_->ok()) << server_->error();
        display_.emplace("DISPLAY", server_->display());
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        backendChoice_.emplace("LAUNCHER_WINDOW_BACKEND", "sdl");
        poll_ = platform::CreateWindow("Poll", "", nullptr);
        x_.emplace(server_->display());
        ASSERT_TRUE(x_->ok()) << "cannot connect to " << server_->display();
        x_->PaintRoot(kRootColour);
        theme_.Load();
    }

    void TearDown() override {
        if (dialog_) dialog_->Destroy();
        dialog_.reset();
        if (poll_) platform::DestroyWindow(poll_);
        x_.reset();
    }

    // The dialog, built from the built-in theme with the system's fonts, showing `step` with
    // the controller's texts, its window mapped and showing the frame.
    void Open(const std::string& title, int step) {
        SkinnedDialogSetup setup;
        setup.description = theme_.Description();
        setup.images = theme_.Source();
        setup.makeControl = skin::MakeSkinControl;
        setup.makeTextRenderer = [] { return std::make_unique<skin::SystemTextRenderer>(); };
        setup.languageString = [](int id) { return id == 100 ? std::string("Setup") : "%d / %d"; };
        dialog_ = std::make_unique<CSkinnedDialog>(std::move(setup));
        dialog_->SetNotify(&clicks_);
        ASSERT_TRUE(dialog_->Create(title)) << "the built-in theme does not build";
        title_ = title;
        dialog_->SetFullName("Talvora");
        dialog_->SetVersionCaption("version 1.4.0.7");
        dialog_->Engine()->SetStepTotal(4);
        for (std::size_t i = 0; i < dialog_->Engine()->Steps().size(); ++i) {
            dialog_->Engine()->SetStepNumber(static_cast<int>(i), 2);
        }
        ShowStep(step);
        dialog_->Show();
        ASSERT_TRUE(Pump([&] { return Mapped() && ShowsTheFrame(); }))
            << "the window \"" << title << "\" did not appear with its frame: "
            << (Mapped() ? CompareWithFrame() : "it is not mapped");
    }

    // Shows the step with its texts and composes its frame, so the screen can be compared with
    // it right away.
    void ShowStep(int step) {
        dialog_->ShowStep(step, 0);
        const pugi::xml_node forms = theme_.Forms();
        for (pugi::xml_node element : forms.children("step")) {
            if (element.attribute("num").as_int() != step) continue;
            for (pugi::xml_node control : element.children()) {
                const std::string func = control.attribute("func").as_string();
                const int id = ControlIdByName(func.c_str());
                if (func.empty() || id <= 0) continue;
                if (const auto text = Texts().find(func); text != Texts().end()) {
                    dialog_->SetControlText(id, text->second);
                }
                if (std::string(control.name()) == "progress") dialog_->SetProgress(id, 37);
                if (std::string(control.name()) == "listbox") {
                    dialog_->ListClear(id);
                    for (int line = 1; line <= 14; ++line) {
                        dialog_->ListAdd(id, "Line " + std::to_string(line) +
                                                 " of the text the list shows, long enough "
                                                 "to be cut at the edge");
                    }
                }
            }
        }
        dialog_->Present();
    }

    // Runs this thread's message loop (the dialog's messages and SDL's events) until done()
    // holds or five seconds passed. done() is asked between polls only: reading the screen back
    // takes a while, and the dialog's window events are read only while its queue is idle.
    bool Pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        platform::SetTimer(poll_, kPollTimer, 40);
        bool held = done();
        platform::Message msg;
        while (!held && std::chrono::steady_clock::now() < deadline && platform::GetMessage(msg)) {
            if (msg.hwnd != poll_) {
                platform::DispatchMessage(msg);
            } else {
                held = done();
            }
        }
        platform::KillTimer(poll_, kPollTimer);
        return held;
    }

    bool Mapped() { return x_->Viewable(x_->FindByTitle(title_)); }

    // The window's top left corner on the screen; -1, -1 when it is not there.
    Point Origin() { return x_->Origin(x_->FindByTitle(title_)); }

    Shot Screen(int x, int y, int width, int height) { return x_->Grab(x, y, width, height); }

    // The screen over the window's rectangle.
    Shot WindowShot() {
        const Point origin = Origin();
        const skin::Bitmap& frame = dialog_->Engine()->Frame();
        return Screen(origin.x, origin.y, frame.width, frame.height);
    }

    // The composed frame's colour, 0xRRGGBB (opaque pixels only mean anything on the screen).
    std::uint32_t FramePixel(int x, int y) const {
        const std::uint8_t* p = dialog_->Engine()->Frame().Row(y) + x * 4;
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    int FrameAlpha(int x, int y) const { return dialog_->Engine()->Frame().Row(y)[x * 4 + 3]; }

    // Outside the step's shape the screen shows the root; inside it, the frame where it is
    // opaque, and never black where it is transparent (the step's colours fill what the window,
    // which has no alpha, cannot show through). The first mismatch, empty when there is none.
    std::string CompareWithFrame() {
        const Shot shot = WindowShot();
        const skin::Bitmap& frame = dialog_->Engine()->Frame();
        const skin::CSkinForm* step = dialog_->Engine()->CurrentForm();
        if (shot.width != frame.width || shot.height != frame.height || !step) return "no window";
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const int alpha = FrameAlpha(x, y);
                std::uint32_t expected = kRootColour;
                const bool inside = step->Shape().Contains(x, y);
                if (inside && alpha == 0 && shot.At(x, y) == 0) {
                    return "at " + std::to_string(x) + "," + std::to_string(y) +
                           " the screen shows black";
                }
                if (inside && alpha != 255) continue;
                if (inside) expected = FramePixel(x, y);
                if (shot.At(x, y) != expected) {
                    char text[96];
                    std::snprintf(text, sizeof text, "at %d,%d the screen shows %06X, not %06X", x,
                                  y, shot.At(x, y), expected);
                    return text;
                }
            }
        }
        return {};
    }
    bool ShowsTheFrame() { return CompareWithFrame().empty(); }

    // With SKIN_SCREENSHOT_DIR set: the window and a margin of the root around it, as name.png.
    void Picture(const std::string& name) {
        const char* folder = std::getenv("SKIN_SCREENSHOT_DIR");
        if (folder == nullptr || *folder == '\0') return;
        const Point origin = Origin();
        const skin::Bitmap& frame = dialog_->Engine()->Frame();
        constexpr int kMargin = 12;
        const Shot shot = Screen(std::max(origin.x - kMargin, 0), std::max(origin.y - kMargin, 0),
                                 frame.width + 2 * kMargin, frame.height + 2 * kMargin);
        testing_support::SaveShotPng(shot,
                                     (std::filesystem::path(folder) / (name + ".png")).string());
    }

    static void Xdotool(const std::vector<std::string>& args) {
        ASSERT_EQ(testing_support::Xdotool(args), "");
    }

    static void MoveTo(Point at) {
        Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
    }

    skin::SkinControl& Control(int id) {
        skin::SkinControl* control = dialog_->Engine()->FindControl(id);
        EXPECT_NE(control, nullptr) << "no control " << id;
        return *control;
    }

    static XvfbServer* server_;
    std::optional<ScopedEnv> display_;
    std::optional<ScopedEnv> driver_;
    std::optional<ScopedEnv> backendChoice_;
    platform::HWND poll_ = 0;
    std::optional<X11Probe> x_;
    skin_testing::BuiltTheme theme_;
    ClickRecorder clicks_;
    std::unique_ptr<CSkinnedDialog> dialog_;
    std::string title_;
};

XvfbServer* SkinnedWindowX11Test::server_ = nullptr;

// The destination step: buttons, a check box, texts, the caption, version and step counter.
TEST_F(SkinnedWindowX11Test, TheShapedDialogAppearsCentredAndTakesHoverClicksAndDrags) {
    Open("Talvora Setup x11", 2);
    ASSERT_FALSE(HasFatalFailure());
    const skin::Bitmap& frame = dialog_->Engine()->Frame();
    const Point origin = Origin();
    EXPECT_EQ(origin,
              (Point{(kScreenWidth - frame.width) / 2, (kScreenHeight - frame.height) / 2}));
    Picture("destination");

    // The rounded corner is cut away: the root shows through; inside, the step shows.
    ASSERT_EQ(FrameAlpha(0, 0), 0) << "the theme's step has no transparent corner";
    EXPECT_EQ(Screen(origin.x, origin.y, 1, 1).At(0, 0), kRootColour);
    EXPECT_EQ(Screen(origin.x + frame.width - 1, origin.y + frame.height - 1, 1, 1).At(0, 0),
              kRootColour);
    EXPECT_EQ(CompareWithFrame(), "");

    // Hovering the Next button repaints it, on the screen too.
    const skin::ImageRect next = Control(kNext).Rect();
    const auto nextShot = [&] {
        const Point o = Origin();
        return Screen(o.x + next.x, o.y + next.y, next.width, next.height);
    };
    const Shot normal = nextShot();
    const Point nextCentre{origin.x + next.x + next.width / 2, origin.y + next.y + next.height / 2};
    MoveTo(nextCentre);
    EXPECT_TRUE(Pump([&] { return nextShot() != normal && ShowsTheFrame(); }))
        << "hovering Next changed nothing on the screen; " << CompareWithFrame();
    Picture("destination-hover-next");

    // A click on it reaches the controller with its id.
    Xdotool({"click", "1"});
    EXPECT_TRUE(Pump([&] { return !clicks_.clicks.empty(); })) << "the click did not arrive";
    EXPECT_EQ(clicks_.clicks, std::vector<int>{kNext});

    // Leaving it restores the normal look.
    MoveTo({origin.x + frame.width + 40, origin.y});
    EXPECT_TRUE(Pump([&] { return nextShot() == normal; }))
        << "Next still looks hovered after the pointer left";

    // A drag from the background moves the window and clicks nothing.
    std::optional<Point> background;
    for (int y = 60; y < 110 && !background; y += 2) {
        for (int x = 60; x < 380 && !background; x += 2) {
            if (FrameAlpha(x, y) == 255 && dialog_->Engine()->IsBackground(x, y)) {
                background = Point{x, y};
            }
        }
    }
    ASSERT_TRUE(background) << "the step has no background point to drag by";
    const Point from{origin.x + background->x, origin.y + background->y};
    Xdotool({"mousemove", "--sync", std::to_string(from.x), std::to_string(from.y), "mousedown",
             "1", "mousemove", "--sync", std::to_string(from.x + 50), std::to_string(from.y + 40),
             "mouseup", "1"});
    const Point moved{origin.x + 50, origin.y + 40};
    EXPECT_TRUE(Pump([&] { return Origin() == moved; }))
        << "the window is at " << Origin().x << "," << Origin().y << ", not " << moved.x << ","
        << moved.y;
    EXPECT_EQ(clicks_.clicks, std::vector<int>{kNext}) << "the drag clicked something";
    EXPECT_TRUE(Pump([&] { return ShowsTheFrame(); })) << "after the drag: " << CompareWithFrame();
}

// Every step the wizard shows, switched through one window: each shows its own frame whole,
// with no part of the step before left behind, in its own shape (the single page's size variant
// is a plain rectangle).
TEST_F(SkinnedWindowX11Test, EveryStepShowsItsFrameWhole) {
    Open("Talvora steps x11", 11);
    ASSERT_FALSE(HasFatalFailure());
    Picture("step-11-status");
    for (const int step : {1, 2, 3, 4, 6, 8, 9, 12}) {
        SCOPED_TRACE("step " + std::to_string(step));
        ShowStep(step);
        EXPECT_TRUE(Pump([&] {
            return dialog_->Engine()->CurrentStep() == step && ShowsTheFrame();
        })) << CompareWithFrame();
        Picture("step-" + std::to_string(step));
    }
}

}  // namespace
