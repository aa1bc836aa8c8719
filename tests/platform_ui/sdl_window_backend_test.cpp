// The SDL window backend under SDL's dummy video driver (no display): frames land in the window
// surface, shapes are reported unsupported (only x11 shapes windows), and SDL events become
// messages while the owner thread waits for its queue. SDL's offscreen driver would do as well,
// but it loads EGL, whose allocations the leak checker reports at exit.
#include "platform/ui/sdl_window_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "test_frame.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TestFrame;

// Timer id that Receive uses as its deadline; it differs from timer 7, which a test sets itself.
constexpr std::uintptr_t kGiveUpTimer = 99;

// Sets SDL_VIDEODRIVER to dummy for the test's lifetime and creates a target window with no
// procedure; each backend posts its messages to it.
class SdlWindowBackendTest : public ::testing::Test {
protected:
    // driver_ is declared first, so the variable is set before any window is made.
    SdlWindowBackendTest()
        : driver_("SDL_VIDEODRIVER", "dummy"), target_(CreateWindow("Target", "", nullptr)) {}
    ~SdlWindowBackendTest() override { DestroyWindow(target_); }

    // Records a failure with the error text and returns the null backend.
    std::unique_ptr<SdlWindowBackend> Open(int width = 16, int height = 10, bool shaped = false) {
        std::string error;
        auto backend =
            SdlWindowBackend::Open(WindowOptions{"test", width, height, target_, shaped}, &error);
        EXPECT_TRUE(backend) << error;
        return backend;
    }

    // The window surface as BGRA, rows packed.
    static std::vector<std::uint8_t> SurfacePixels(SDL_Window* window, int* width, int* height) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        // A window without a surface yields an empty vector and leaves width and height untouched.
        if (!surface) return {};
        *width = surface->w;
        *height = surface->h;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(surface->w) * surface->h * 4);
        // Converting to BGRA32 with a pitch of w × 4 removes the surface's own format and row
        // padding.
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_BGRA32, bytes.data(), surface->w * 4);
        return bytes;
    }

    // The window shows `expected(x, y)` in colour (the surface has no alpha to compare).
    template <typename Expected>
    static void ExpectSurface(SDL_Window* window, int width, int height, Expected expected) {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> shown = SurfacePixels(window, &w, &h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* pixel =
                    shown.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                const std::array<std::uint8_t, 4> want = expected(x, y);
                // Only B, G and R are compared.
                ASSERT_EQ((std::array{pixel[0], pixel[1], pixel[2]}),
                          (std::array{want[0], want[1], want[2]}))
                    << "at " << x << "," << y;
            }
        }
    }

    // The messages that reach this thread until `count` arrived or five seconds passed.
    std::vector<Message> Receive(std::size_t count) {
        // The timer keeps GetMessage from blocking forever when fewer messages arrive; its
        // WM_TIMER ends the loop without being returned.
        SetTimer(target_, kGiveUpTimer, 5000);
        std::vector<Message> got;
        Message msg;
        while (got.size() < count && GetMessage(msg)) {
            if (msg.message == WM_TIMER && msg.wParam == kGiveUpTimer) break;
            got.push_back(msg);
        }
        KillTimer(target_, kGiveUpTimer);
        return got;
    }

    ScopedEnv driver_;
    HWND target_;
};

// Covers a full present, a present limited by damage, a size change, and the refusal of an empty
// frame.
TEST_F(SdlWindowBackendTest, FramesLandInTheWindowSurface) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
    const TestFrame first(16, 10, 1, 16 * 4 + 8);
    ASSERT_TRUE(backend->Present(first.View(), {}));
    ExpectSurface(backend->Native(), 16, 10, [&](int x, int y) { return first.At(x, y); });

    const TestFrame second(16, 10, 90);
    // {14,8,9,9} runs off the 16 × 10 surface and is clipped to columns 14 to 15 and rows 8 to 9.
    const Rect damage[] = {{2, 3, 4, 2}, {14, 8, 9, 9}};
    ASSERT_TRUE(backend->Present(second.View(), damage));
    ExpectSurface(backend->Native(), 16, 10, [&](int x, int y) {
        const bool damaged = (x >= 2 && x < 6 && y >= 3 && y < 5) || (x >= 14 && y >= 8);
        return damaged ? second.At(x, y) : first.At(x, y);
    });

    const TestFrame larger(24, 13, 5);
    // The larger frame resizes the surface and is drawn whole despite the damage list.
    ASSERT_TRUE(backend->Present(larger.View(), damage));
    ExpectSurface(backend->Native(), 24, 13, [&](int x, int y) { return larger.At(x, y); });

    EXPECT_FALSE(backend->Present(FrameView{}, {}));
}

TEST_F(SdlWindowBackendTest, ShapesAreKeptButReportedUnsupported) {
    // Under the dummy driver a valid shape is kept but reported kUnsupported; a shape of the wrong
    // width fails and leaves it unchanged.
    const auto backend = Open(16, 10, true);
    ASSERT_TRUE(backend);
    const Rect parts[] = {{0, 0, 8, 10}, {8, 2, 8, 6}};
    const WindowShape shape = WindowShape::FromRects(16, 10, parts);
    EXPECT_EQ(backend->SetShape(shape), ShapeResult::kUnsupported);
    ASSERT_TRUE(backend->Shape());
    EXPECT_EQ(*backend->Shape(), shape);
    EXPECT_EQ(backend->SetShape(WindowShape::FromRects(15, 10, parts)), ShapeResult::kFailed);
    EXPECT_EQ(*backend->Shape(), shape);
    EXPECT_TRUE(SDL_GetWindowFlags(backend->Native()) & SDL_WINDOW_BORDERLESS);
}

TEST_F(SdlWindowBackendTest, StartsHiddenAndShowsOnRequest) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    EXPECT_TRUE(SDL_GetWindowFlags(backend->Native()) & SDL_WINDOW_HIDDEN);
    // Text input is stopped first, so the check after Show proves that Show starts it.
    SDL_StopTextInput();
    backend->Show();
    EXPECT_TRUE(SDL_GetWindowFlags(backend->Native()) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(SDL_IsTextInputActive()) << "typed text would not arrive";
    backend->Hide();
    EXPECT_TRUE(SDL_GetWindowFlags(backend->Native()) & SDL_WINDOW_HIDDEN);
    backend->SetAlwaysOnTop(true);  // the display-less drivers have no stacking order to change
    backend->SetTitle("renamed");
    EXPECT_STREQ(SDL_GetWindowTitle(backend->Native()), "renamed");
}

TEST_F(SdlWindowBackendTest, WindowEventsBecomeMessagesToTheTarget) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    const Uint32 id = SDL_GetWindowID(backend->Native());
    // Each event is pushed onto SDL's queue for this window and comes out as a message while
    // Receive waits.
    const auto push = [](SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); };

    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 4;
    event.motion.y = 5;
    push(event);
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 6;
    event.button.y = 7;
    push(event);
    // The X1 press posts nothing.
    event.button.button = SDL_BUTTON_X1;  // not a button the dialogs use
    push(event);
    // The release reuses the press fields, so it lands at 6,7, and its wParam is 0 because no
    // button is still held.
    event.type = SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    push(event);
    event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.keysym.sym = SDLK_CAPSLOCK;  // not mapped
    push(event);
    // F5 maps to VK_F1 + 4, keypad Enter to VK_RETURN, and letters to their upper case.
    for (const SDL_Keycode key : {SDLK_ESCAPE, SDLK_q, SDLK_7, SDLK_F5, SDLK_KP_ENTER}) {
        event.key.keysym.sym = key;
        push(event);
    }
    // A repeated key sets bit 30 of lParam.
    event.key.repeat = 1;
    event.key.keysym.sym = SDLK_DOWN;
    push(event);
    event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    push(event);

    struct Expected {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Expected expected[] = {
        {WM_MOUSEMOVE, 0, MakePointParam(4, 5)},
        {WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(6, 7)},
        {WM_LBUTTONUP, 0, MakePointParam(6, 7)},
        {WM_KEYDOWN, VK_ESCAPE, 1},
        {WM_KEYDOWN, 'Q', 1},
        {WM_KEYDOWN, '7', 1},
        {WM_KEYDOWN, VK_F1 + 4, 1},
        {WM_KEYDOWN, VK_RETURN, 1},
        {WM_KEYDOWN, VK_DOWN, 1 | (1 << 30)},
        {WM_CLOSE, 0, 0},
    };
    // Ten messages are expected, since the X1 press and Caps Lock add none.
    const std::vector<Message> got = Receive(std::size(expected));
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].hwnd, target_);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].wParam);
        EXPECT_EQ(got[i].lParam, expected[i].lParam);
    }
}

// The thread blocked in Receive wakes for a message posted from another thread after 50 ms, well
// inside 2000 ms, and for a 30 ms timer.
TEST_F(SdlWindowBackendTest, TheWaitingThreadWakesForPostsAndTimers) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    constexpr UINT kPing = WM_USER + 1;
    const auto start = testing_support::Clock::now();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessage(target_, kPing, 1, 2);
    });
    std::vector<Message> got = Receive(1);
    poster.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kPing);
    EXPECT_LT(testing_support::MsSince(start), 2000);

    SetTimer(target_, 7, 30);
    got = Receive(1);
    KillTimer(target_, 7);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_TIMER);
    EXPECT_EQ(got[0].wParam, 7u);
}

// One SDL event and the messages it must post, in order.
struct InputCase {
    const char* what;
    SDL_Event event;
    std::vector<Message> messages;  // hwnd left 0: the target
};

// The window id is filled in when the case is pushed.
SDL_Event WindowEvent(Uint8 which) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    return event;
}

// A wheel event at 3,4; y holds whole notches and preciseY the fine amount.
SDL_Event Wheel(Sint32 y, float preciseY, Uint32 direction = SDL_MOUSEWHEEL_NORMAL, Sint32 x = 0) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.preciseY = preciseY;
    event.wheel.direction = direction;
    event.wheel.mouseX = 3;
    event.wheel.mouseY = 4;
    return event;
}

// A button event at 6,7 with SDL's click count.
SDL_Event Press(Uint32 type, Uint8 button, Uint8 clicks) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = 6;
    event.button.y = 7;
    return event;
}

SDL_Event Text(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // SDL_strlcpy stops at the buffer size and always terminates the text.
    SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
    return event;
}

SDL_Event Key(SDL_Keycode key, Uint16 modifiers) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

// Puts the signed wheel amount in the high 16 bits of wParam; -240 becomes 65536 − 240 = 65296
// there.
WPARAM WheelParam(int turn) {
    return static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(turn))) << 16;
}

TEST_F(SdlWindowBackendTest, EveryInputKindBecomesItsMessage) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    // A left press with clicks 2 posts WM_LBUTTONDBLCLK and one with clicks 3 a plain press. The
    // right press with clicks 2 still posts WM_RBUTTONDOWN, and MK_LBUTTON stays set because the
    // third left press was never released.
    const LPARAM at = MakePointParam(6, 7);
    // One notch is 120 and the fine value scales it: 0.5 gives 60, negated for a flipped wheel. A
    // zero fine value falls back to whole notches, so -2 gives -240, while a sideways-only wheel
    // and a window move post nothing.
    const LPARAM wheelAt = MakePointParam(3, 4);
    const std::vector<InputCase> cases = {
        {"one notch away", Wheel(1, 1.0f), {{0, WM_MOUSEWHEEL, WheelParam(120), wheelAt}}},
        {"two notches back, no fine value",
         Wheel(-2, 0.0f),
         {{0, WM_MOUSEWHEEL, WheelParam(-240), wheelAt}}},
        {"half a notch, flipped",
         Wheel(0, 0.5f, SDL_MOUSEWHEEL_FLIPPED),
         {{0, WM_MOUSEWHEEL, WheelParam(-60), wheelAt}}},
        {"sideways only", Wheel(0, 0.0f, SDL_MOUSEWHEEL_NORMAL, 1), {}},
        {"first press",
         Press(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1),
         {{0, WM_LBUTTONDOWN, MK_LBUTTON, at}}},
        {"release", Press(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1), {{0, WM_LBUTTONUP, 0, at}}},
        {"second press",
         Press(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2),
         {{0, WM_LBUTTONDBLCLK, MK_LBUTTON, at}}},
        {"release after it",
         Press(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2),
         {{0, WM_LBUTTONUP, 0, at}}},
        {"third press",
         Press(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3),
         {{0, WM_LBUTTONDOWN, MK_LBUTTON, at}}},
        {"right button twice",
         Press(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2),
         {{0, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, at}}},
        {"pointer leaves", WindowEvent(SDL_WINDOWEVENT_LEAVE), {{0, WM_MOUSELEAVE, 0, 0}}},
        {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {{0, WM_SETFOCUS, 0, 0}}},
        {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {{0, WM_KILLFOCUS, 0, 0}}},
        {"moved", WindowEvent(SDL_WINDOWEVENT_MOVED), {}},
        {"text of 1 to 4 bytes per character and a stray byte",
         Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF"),
         {{0, WM_CHAR, 'a', 1},
          {0, WM_CHAR, 0xE9, 1},
          {0, WM_CHAR, 0x20AC, 1},
          {0, WM_CHAR, 0x1F600, 1},
          {0, WM_CHAR, 0xFFFD, 1}}},
        {"shifted key", Key(SDLK_TAB, KMOD_LSHIFT), {{0, WM_KEYDOWN, VK_TAB, 1 | kKeyShift}}},
        {"control key",
         Key(SDLK_c, KMOD_RCTRL | KMOD_NUM),
         {{0, WM_KEYDOWN, 'C', 1 | kKeyControl}}},
    };
    // Each UTF-8 character becomes one WM_CHAR with its code point, and the stray byte becomes
    // 0xFFFD. Shift and Control add kKeyShift and kKeyControl to lParam; Num Lock adds nothing.
    const Uint32 id = SDL_GetWindowID(backend->Native());
    std::vector<std::pair<const char*, Message>> expected;
    // c is a copy, so setting its id leaves cases untouched; expected lists every case's messages
    // in push order.
    for (InputCase c : cases) {
        // Every window-bound event names its window in the same place.
        c.event.window.windowID = id;
        ASSERT_EQ(SDL_PushEvent(&c.event), 1) << c.what;
        for (const Message& m : c.messages) expected.emplace_back(c.what, m);
    }
    const std::vector<Message> got = Receive(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(got[i].hwnd, target_);
        EXPECT_EQ(got[i].message, expected[i].second.message);
        EXPECT_EQ(got[i].wParam, expected[i].second.wParam);
        EXPECT_EQ(got[i].lParam, expected[i].second.lParam);
    }
}

// The modifier state is set after the push, yet the message carries MK_SHIFT | MK_CONTROL: the
// state is read when Receive turns the event into a message.
TEST_F(SdlWindowBackendTest, MouseMessagesCarryTheModifierKeysHeld) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(backend->Native());
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RCTRL));
    const std::vector<Message> got = Receive(1);
    SDL_SetModState(KMOD_NONE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(got[0].wParam, MK_SHIFT | MK_CONTROL);
}

// Colours are divided by alpha and rounded: 100 × 255 / 128 ≈ 199.2 gives 199 and 50 × 255 / 128 ≈
// 99.6 gives 100. Results above 255 are clamped (200 × 255 / 100 = 510 gives 255), and zero alpha
// clears the colour.
TEST_F(SdlWindowBackendTest, IconPixelsLoseTheirPremultipliedAlpha) {
    struct Case {
        std::array<std::uint8_t, 4> premultiplied;  // B, G, R, A
        std::array<std::uint8_t, 4> straight;
    };
    const Case cases[] = {
        {{100, 50, 25, 128}, {199, 100, 50, 128}},  // rounded to the nearest
        {{10, 20, 30, 255}, {10, 20, 30, 255}},     // opaque: unchanged
        {{0, 0, 0, 0}, {0, 0, 0, 0}},               // transparent
        {{7, 7, 7, 0}, {0, 0, 0, 0}},               // no colour without alpha
        {{200, 3, 0, 100}, {255, 8, 0, 100}},       // a value above alpha cannot exceed 255
    };
    std::vector<std::uint8_t> pixels;
    for (const Case& c : cases)
        pixels.insert(pixels.end(), c.premultiplied.begin(), c.premultiplied.end());
    // One pixel a row, with padding between rows.
    std::vector<std::uint8_t> padded;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        padded.insert(padded.end(), pixels.begin() + i, pixels.begin() + i + 4);
        // Four filler bytes give a stride of 8 for a 4-byte row; none may appear in the result.
        padded.insert(padded.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    }
    const int rows = static_cast<int>(std::size(cases));
    const std::vector<std::uint8_t> straight =
        StraightAlphaPixels(FrameView{1, rows, 8, padded.data()});
    ASSERT_EQ(straight.size(), pixels.size());
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((std::array{straight[i * 4], straight[i * 4 + 1], straight[i * 4 + 2],
                              straight[i * 4 + 3]}),
                  cases[i].straight);
    }
    EXPECT_TRUE(StraightAlphaPixels(FrameView{}).empty());

    const auto backend = Open();
    ASSERT_TRUE(backend);
    // SetIcon is only run here, on the padded frame and on an empty view, which it ignores.
    backend->SetIcon(FrameView{1, rows, 8, padded.data()});
    backend->SetIcon(FrameView{});  // ignored
}

TEST_F(SdlWindowBackendTest, CentresOnTheScreensWorkArea) {
    // The dummy driver's screen is 1024 x 768.
    struct Case {
        int width, height, x, y;
    };
    // 16 × 10 centres at (1024 − 16) / 2 = 504 and (768 − 10) / 2 = 379. A window 2000 wide is
    // wider than the screen, so x is clamped to 0, while y is (768 − 100) / 2 = 334.
    for (const Case c : {Case{16, 10, 504, 379}, Case{2000, 100, 0, 334}}) {
        const auto backend = Open(c.width, c.height);
        ASSERT_TRUE(backend);
        // The window is moved off centre first, so Center has to move it.
        SDL_SetWindowPosition(backend->Native(), 3, 5);
        backend->Center();
        int x = 0, y = 0;
        SDL_GetWindowPosition(backend->Native(), &x, &y);
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    }
}

TEST_F(SdlWindowBackendTest, ClipboardTextRoundTrips) {
    const auto backend = Open();
    ASSERT_TRUE(backend);
    // UTF-8 text and the empty string both round-trip through the clipboard.
    backend->SetClipboardText("Grüße");
    EXPECT_EQ(backend->ClipboardText(), "Grüße");
    backend->SetClipboardText("");
    EXPECT_EQ(backend->ClipboardText(), "");
}

// A waiter that only remembers it was installed; the tests never let the thread sleep in it.
class MarkerWaiter final : public QueueWaiter {
public:
    void Wait(std::optional<std::chrono::steady_clock::time_point>) override {}
    void Wake() override {}
};

// Opening the first backend on this thread replaces the queue's waiter with an SDL event pump
// shared by both windows. Closing one leaves the pump serving the other, and closing the last
// restores the waiter installed before.
TEST_F(SdlWindowBackendTest, WindowsOfOneThreadShareTheEventWaitUntilTheLastCloses) {
    const auto queue = MessageQueue::Current();
    const auto before = std::make_shared<MarkerWaiter>();
    queue->SetWaiter(before);
    auto first = Open();
    auto second = Open();
    ASSERT_TRUE(first && second);
    EXPECT_NE(queue->Waiter(), before);
    EXPECT_TRUE(std::dynamic_pointer_cast<SdlEventPump>(queue->Waiter()));

    first.reset();
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(second->Native());
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    const std::vector<Message> got = Receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_CLOSE);

    second.reset();
    EXPECT_EQ(queue->Waiter(), before);
    // Clears the waiter so later tests on this thread start without the marker.
    queue->SetWaiter(nullptr);
}

}  // namespace
}  // namespace platform
