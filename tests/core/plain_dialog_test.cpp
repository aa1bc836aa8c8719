// The plain dialog shows its frame through the window backend the environment chooses, and its
// window's input reaches the controller.
#include "core/plain_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "skin/control_ids.h"
#include "platform/message_queue.h"
#include "platform/ui/offscreen_window_backend.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

// Records the ids of clicked controls in order and ignores combo box changes.
class ClickRecorder : public ISkinFormNotify {
public:
    void OnBtnClicked(int controlId) override { clicks.push_back(controlId); }
    void OnCBNSelChange(int) override {}
    std::vector<int> clicks;
};

TEST(PlainDialogTest, ShowsAPlainFrameOffscreen) {
    // The environment variable selects the offscreen backend, and the dynamic_cast confirms that
    // it was chosen.
    ScopedEnv backend("LAUNCHER_WINDOW_BACKEND", "offscreen");
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create("Plain"));
    const auto* window = dynamic_cast<const platform::OffscreenWindowBackend*>(dialog.Backend());
    ASSERT_NE(window, nullptr);

    const platform::FrameView shown = window->Shown();
    ASSERT_EQ(shown.width, CPlainDialog::kWidth);
    ASSERT_EQ(shown.height, CPlainDialog::kHeight);
    // Checks every pixel. Each pixel is four bytes from the start of its row. The outermost ring
    // of pixels must match kBorder, and every other pixel must match kBackground.
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == shown.width - 1 || y == shown.height - 1;
            const std::uint8_t* pixel = shown.Row(y) + x * 4;
            const auto& want = edge ? CPlainDialog::kBorder : CPlainDialog::kBackground;
            // The four bytes are compared as an array in the order they are stored.
            ASSERT_EQ((std::array{pixel[0], pixel[1], pixel[2], pixel[3]}), want)
                << "at " << x << "," << y;
        }
    }

    EXPECT_EQ(window->Title(), "Plain");
    // The window stays hidden after Create until Show is called.
    EXPECT_FALSE(window->Visible());
    dialog.Show();
    EXPECT_TRUE(window->Visible());
    dialog.Hide();
    EXPECT_FALSE(window->Visible());
    dialog.SetTitle("Renamed");
    EXPECT_EQ(window->Title(), "Renamed");
}

TEST(PlainDialogTest, ClosingTheWindowClicksClose) {
    ScopedEnv backend("LAUNCHER_WINDOW_BACKEND", "offscreen");
    CPlainDialog dialog;
    ClickRecorder recorder;
    dialog.SetNotify(&recorder);
    ASSERT_TRUE(dialog.Create("Plain"));
    auto* window = dynamic_cast<platform::OffscreenWindowBackend*>(dialog.Backend());
    ASSERT_NE(window, nullptr);
    // Injecting a close request posts a message rather than calling the notify at once.
    ASSERT_TRUE(window->Inject(platform::InputEvent{.kind = platform::InputEvent::Kind::kClose}));
    EXPECT_TRUE(recorder.clicks.empty()) << "posted, handled by the message loop";
    platform::Message msg;
    while (platform::PeekMessage(msg)) platform::DispatchMessage(msg);
    EXPECT_EQ(recorder.clicks, std::vector<int>{kClose});
}

TEST(PlainDialogTest, OpensAnSdlWindowWhenAskedTo) {
    // The dummy SDL video driver lets an SDL window open without a display.
    ScopedEnv backend("LAUNCHER_WINDOW_BACKEND", "sdl");
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create("Plain"));
    ASSERT_NE(dialog.Backend(), nullptr);
    EXPECT_EQ(dialog.Backend()->Name(), "sdl");
    dialog.Show();
    dialog.Destroy();
    // Destroy releases the backend.
    EXPECT_EQ(dialog.Backend(), nullptr);
}

TEST(PlainDialogTest, WorksWithoutAWindowWhenNoneCanBeOpened) {
    ScopedEnv backend("LAUNCHER_WINDOW_BACKEND", "sdl");
    // With an unknown driver, Create still succeeds. There is no backend, but the dialog has a
    // window handle, and Show and Hide work without a backend.
    ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    CPlainDialog dialog;
    ASSERT_TRUE(dialog.Create("Plain"));
    EXPECT_EQ(dialog.Backend(), nullptr);
    EXPECT_NE(dialog.Window(), 0);
    dialog.Show();
    dialog.Hide();
}

}  // namespace
