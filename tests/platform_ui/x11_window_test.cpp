// The SDL window backend under a real X server: a private Xvfb started by the test, pointer and
// keyboard driven with xdotool, and the screen read back through Xlib. Skipped only where Xvfb is
// not installed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/sdl_window_backend.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "support/thread_usage.h"
#include "support/x11_probe.h"
#include "support/xvfb_server.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::X11Probe;
using testing_support::XvfbServer;
using Point = testing_support::ScreenPoint;

// Pixels as PixelAt reports them, 0xRRGGBB. The two colours differ, so a sampled point tells the
// window's frame from the painted root behind it.
constexpr std::uint32_t kRootColour = 0x3366CC;
constexpr std::uint32_t kWindowColour = 0x40C020;  // the frame's B, G, R = 0x20, 0xC0, 0x40
constexpr int kWidth = 120;
constexpr int kHeight = 80;
// Timer ids, kept distinct so the idle test's loop can tell its own end timer from Pump's polling
// timer.
constexpr std::uintptr_t kPollTimer = 98;
constexpr std::uintptr_t kEndTimer = 99;

// Every pixel is B 0x20, G 0xC0, R 0x40 with alpha 0xFF, so the whole window reads back as
// kWindowColour.
std::vector<std::uint8_t> OpaqueFrame() {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i)
        pixels.insert(pixels.end(), {0x20, 0xC0, 0x40, 0xFF});
    return pixels;
}

class X11WindowTest : public ::testing::Test {
protected:
    // One Xvfb serves the whole suite. server_ stays null where Xvfb is not installed, and then
    // SetUp skips every test.
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) server_ = new XvfbServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The order matters. DISPLAY and SDL_VIDEODRIVER are set before any SDL window opens, and
    // target_ exists before Open passes it in WindowOptions. The root is painted so points outside
    // a window's shape show a known colour.
    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << XvfbServer::Executable() << " is not installed (Debian package xvfb)";
        }
        ASSERT_TRUE(server_->ok()) << server_->error();
        display_.emplace("DISPLAY", server_->display());
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        target_ = CreateWindow("Target", "", nullptr);
        x_.emplace(server_->display());
        ASSERT_TRUE(x_->ok()) << "cannot connect to " << server_->display();
        x_->PaintRoot(kRootColour);
    }

    // Teardown runs in reverse order of creation: the backend goes before the target window it was
    // given, and the X probe's connection closes last.
    void TearDown() override {
        backend_.reset();
        if (target_) DestroyWindow(target_);
        x_.reset();
    }

    // A shaped window of kWidth x kHeight showing the opaque frame, hidden.
    void Open(const char* title) {
        std::string error;
        backend_ =
            SdlWindowBackend::Open(WindowOptions{title, kWidth, kHeight, target_, true}, &error);
        ASSERT_TRUE(backend_) << error;
        frame_ = OpaqueFrame();
        // frame_ keeps the pixels alive after Open returns, because the FrameView handed to
        // Present only points at them.
        ASSERT_TRUE(backend_->Present(FrameView{kWidth, kHeight, kWidth * 4, frame_.data()}, {}));
    }

    // Shows the window and waits until the X server shows it with its frame at inside (window
    // coordinates); the window's top left corner on the screen.
    Point ShowAndWait(const char* title, Point inside) {
        backend_->Show();
        Point origin;
        // A window counts as shown only when it is found by title, viewable, and shows the frame
        // colour at inside. A mapped window that has not been painted yet keeps the wait going.
        const bool shown = Pump([&] {
            const X11Probe::XWindow window = x_->FindByTitle(title);
            if (!x_->Viewable(window)) return false;
            origin = x_->Origin(window);
            return x_->PixelAt(origin.x + inside.x, origin.y + inside.y) == kWindowColour;
        });
        // The failure names the step that was not reached: no window, not viewable, or the
        // position and colour last seen.
        if (!shown) {
            const X11Probe::XWindow window = x_->FindByTitle(title);
            ADD_FAILURE() << "the window \"" << title << "\" did not appear with its frame: "
                          << (!window ? std::string("no such window")
                              : !x_->Viewable(window)
                                  ? std::string("it is not viewable")
                                  : "at " + std::to_string(origin.x) + "," +
                                        std::to_string(origin.y) + ", colour " +
                                        std::to_string(
                                            x_->PixelAt(origin.x + inside.x, origin.y + inside.y)));
        }
        return origin;
    }

    Point OriginOfTitle(const char* title) { return x_->Origin(x_->FindByTitle(title)); }

    // Runs this thread's message loop (which is where SDL's events are handled), keeping every
    // message, until done() holds or five seconds passed.
    bool Pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The 10 ms timer makes GetMessage return regularly, so done() is re-checked and the
        // deadline noticed even when no other message comes. Timer messages are not kept in got_.
        SetTimer(target_, kPollTimer, 10);
        bool held = done();
        Message msg;
        // The loop also ends when GetMessage returns false.
        while (!held && std::chrono::steady_clock::now() < deadline && GetMessage(msg)) {
            if (msg.message != WM_TIMER) got_.push_back(msg);
            held = done();
        }
        KillTimer(target_, kPollTimer);
        return held;
    }

    // Searches every message kept by all Pump calls so far in this test.
    bool Received(UINT message) const {
        for (const Message& m : got_) {
            if (m.message == message) return true;
        }
        return false;
    }

    static void Xdotool(const std::vector<std::string>& args) {
        // An empty result from the helper counts as success; any other text fails the test and is
        // shown by the assertion.
        ASSERT_EQ(testing_support::Xdotool(args), "");
    }

    static XvfbServer* server_;
    std::optional<ScopedEnv> display_;
    std::optional<ScopedEnv> driver_;
    HWND target_ = 0;
    std::optional<X11Probe> x_;
    std::unique_ptr<SdlWindowBackend> backend_;
    std::vector<std::uint8_t> frame_;
    std::vector<Message> got_;
};

XvfbServer* X11WindowTest::server_ = nullptr;

TEST_F(X11WindowTest, ShapedWindowAppearsCentredAndShowsTheRootOutsideItsShape) {
    // Accelerated window surfaces send shaped windows off-screen: the backend overrides even
    // an environment that asks for them.
    ScopedEnv accelerated("SDL_FRAMEBUFFER_ACCELERATION", "1");
    Open("shaped");
    ASSERT_TRUE(backend_);
    // The hint is read back after Open, which set it to "0" even though the environment asked for
    // "1".
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), "0");
    // An L: the full top half, the left half of the bottom half.
    const Rect parts[] = {{0, 0, kWidth, kHeight / 2}, {0, kHeight / 2, kWidth / 2, kHeight / 2}};
    ASSERT_EQ(backend_->SetShape(WindowShape::FromRects(kWidth, kHeight, parts)),
              ShapeResult::kApplied);
    const Point origin = ShowAndWait("shaped", {10, 10});
    // The expected origin centres the window on a 1024 by 768 screen: (1024 - 120) / 2 = 452 and
    // (768 - 80) / 2 = 344.
    EXPECT_EQ(origin, (Point{(1024 - kWidth) / 2, (768 - kHeight) / 2}));

    // Sample points in window coordinates: (30, 60) lies in the L's lower left half, (90, 60) and
    // (119, 79) lie in the cut-away lower right, and (119, 39) is the last row of the full top
    // half.
    EXPECT_EQ(x_->PixelAt(origin.x + kWidth / 4, origin.y + kHeight * 3 / 4), kWindowColour);
    EXPECT_EQ(x_->PixelAt(origin.x + kWidth * 3 / 4, origin.y + kHeight * 3 / 4), kRootColour);
    EXPECT_EQ(x_->PixelAt(origin.x + kWidth - 1, origin.y + kHeight - 1), kRootColour);
    EXPECT_EQ(x_->PixelAt(origin.x + kWidth - 1, origin.y + kHeight / 2 - 1), kWindowColour);
}

TEST_F(X11WindowTest, PointerAndKeyboardInputReachTheTargetWindow) {
    Open("input");
    ASSERT_TRUE(backend_);
    // Only rows above 20 count as drag areas, so the clicks at y 50 stay ordinary clicks.
    backend_->SetDragTest([](int, int y) { return y < 20; });
    const Point o = ShowAndWait("input", {10, 10});
    // Without a window manager the keyboard focus follows the pointer.
    Xdotool({"mousemove",
             "--sync",
             std::to_string(o.x + 40),
             std::to_string(o.y + 50),
             "click",
             "--repeat",
             "2",
             "--delay",
             "40",
             "1",
             "click",
             "4",
             "key",
             "a",
             "key",
             "shift+Tab",
             "mousemove",
             "--sync",
             std::to_string(o.x + 300),
             std::to_string(o.y + 300)});
    // Leaving is the last thing the xdotool sequence causes, so once WM_MOUSELEAVE is in got_,
    // every earlier input message has been handled.
    ASSERT_TRUE(Pump([&] { return Received(WM_MOUSELEAVE); })) << "the pointer never left";

    // Expected positions are in window coordinates: (40, 50), where the pointer was placed
    // relative to the origin.
    const LPARAM at = MakePointParam(40, 50);
    // The two clicks 40 ms apart give down, up, then a double click in place of the second down.
    // Button 4 is one wheel notch, with kWheelDelta in wParam's high word. "a" gives a key down
    // for 'A' and a char 'a'. Shift+Tab sets kKeyShift in lParam.
    const Message expected[] = {
        {0, WM_LBUTTONDOWN, MK_LBUTTON, at},
        {0, WM_LBUTTONUP, 0, at},
        {0, WM_LBUTTONDBLCLK, MK_LBUTTON, at},
        {0, WM_LBUTTONUP, 0, at},
        {0, WM_MOUSEWHEEL, WPARAM{kWheelDelta} << 16, at},
        {0, WM_KEYDOWN, 'A', 1},
        {0, WM_CHAR, 'a', 1},
        {0, WM_KEYDOWN, VK_TAB, 1 | kKeyShift},
    };
    std::vector<Message> input;
    std::string all;
    for (const Message& m : got_) {
        all += " " + std::to_string(m.message);
        // Moves, leave and focus messages are left out, since how many come depends on the
        // pointer's path. Focus is checked on its own below.
        if (m.message != WM_MOUSEMOVE && m.message != WM_MOUSELEAVE && m.message != WM_SETFOCUS &&
            m.message != WM_KILLFOCUS) {
            input.push_back(m);
        }
    }
    ASSERT_EQ(input.size(), std::size(expected)) << "messages:" << all;
    for (std::size_t i = 0; i < input.size(); ++i) {
        SCOPED_TRACE(i);
        // Every input message must name the target window that was passed in WindowOptions.
        EXPECT_EQ(input[i].hwnd, target_);
        EXPECT_EQ(input[i].message, expected[i].message);
        EXPECT_EQ(input[i].wParam, expected[i].wParam);
        EXPECT_EQ(input[i].lParam, expected[i].lParam);
    }
    EXPECT_TRUE(Received(WM_SETFOCUS)) << "messages:" << all;
}

TEST_F(X11WindowTest, DraggingTheBackgroundMovesTheWindow) {
    Open("drag");
    ASSERT_TRUE(backend_);
    // The press at y 5 falls in the drag area (y < 20).
    backend_->SetDragTest([](int, int y) { return y < 20; });
    // The backend reports that it moves the window itself here, instead of leaving the drag to the
    // window system.
    EXPECT_FALSE(backend_->WindowSystemDrags());
    const Point o = ShowAndWait("drag", {10, 10});
    Xdotool({"mousemove", "--sync", std::to_string(o.x + 10), std::to_string(o.y + 5), "mousedown",
             "1", "mousemove", "--sync", std::to_string(o.x + 70), std::to_string(o.y + 45),
             "mouseup", "1"});
    // The pointer moves 60 right and 40 down between press and release, so the window must move by
    // the same amount.
    const Point moved{o.x + 60, o.y + 40};
    EXPECT_TRUE(Pump([&] { return OriginOfTitle("drag") == moved; }))
        << "the window is at " << OriginOfTitle("drag").x << "," << OriginOfTitle("drag").y
        << ", not " << moved.x << "," << moved.y;
    // The press and release that make the drag must not reach the target window.
    EXPECT_FALSE(Received(WM_LBUTTONDOWN)) << "the drag's press reached the dialog";
    EXPECT_FALSE(Received(WM_LBUTTONUP)) << "the drag's release reached the dialog";
}

TEST_F(X11WindowTest, IconAndStackingReachTheWindowManagersProperties) {
    Open("hints");
    ASSERT_TRUE(backend_);
    // Two pixels, premultiplied B, G, R, A: half-transparent orange, opaque blue.
    const std::uint8_t icon[] = {25, 50, 100, 128, 255, 0, 0, 255};
    backend_->SetIcon(FrameView{2, 1, 8, icon});
    backend_->SetAlwaysOnTop(true);
    const X11Probe::XWindow window = x_->FindByTitle("hints");
    ASSERT_NE(window, 0u);
    // Width, height, then ARGB with straight alpha.
    EXPECT_EQ(x_->Property(window, "_NET_WM_ICON"),
              (std::vector<unsigned long>{2, 1, 0x80C76432, 0xFF0000FF}));
    // _NET_WM_STATE holds atoms, so the state is searched for the interned ABOVE atom.
    const unsigned long above = x_->InternAtom("_NET_WM_STATE_ABOVE");
    const std::vector<unsigned long> state = x_->Property(window, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), above), state.end())
        << "the window manager is not asked to keep the window on top";
}

TEST_F(X11WindowTest, ClipboardTextGoesThroughTheXServer) {
    Open("clipboard");
    ASSERT_TRUE(backend_);
    // The text includes non-ASCII UTF-8, which must come back unchanged.
    backend_->SetClipboardText("Grüße 42");
    EXPECT_EQ(backend_->ClipboardText(), "Grüße 42");
}

// A shown window whose dialog has nothing to do sleeps in the X connection: it wakes for its
// timers and for nothing else (a loop that polls wakes hundreds of times a second).
TEST_F(X11WindowTest, AnIdleWindowSleepsUntilItsTimer) {
    Open("idle");
    ASSERT_TRUE(backend_);
    ShowAndWait("idle", {10, 10});
    // Wake-ups and CPU ticks of this thread are taken before the idle second, to compare with
    // after.
    const auto before = testing_support::CurrentThreadUsage();
    ASSERT_TRUE(before) << "/proc/thread-self cannot be read";
    // The end timer fires after one second. The loop drops every other message and stops only on
    // that timer.
    SetTimer(target_, kEndTimer, 1000);
    Message msg;
    while (GetMessage(msg) && !(msg.message == WM_TIMER && msg.wParam == kEndTimer)) {
    }
    KillTimer(target_, kEndTimer);
    const auto after = testing_support::CurrentThreadUsage();
    ASSERT_TRUE(after);
    // Over that second the thread may wake at most five times and use at most two CPU ticks.
    EXPECT_LE(after->wakeups - before->wakeups, 5);
    EXPECT_LE(after->cpuTicks - before->cpuTicks, 2);
}

}  // namespace
}  // namespace platform
