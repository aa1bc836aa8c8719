// The offscreen window backend: what it shows is what was presented, byte for byte, and input
// fed to it reaches the target window's queue as posted messages.
#include "platform/ui/offscreen_window_backend.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"
#include "test_frame.h"

namespace platform {
namespace {

using testing_support::TestFrame;

// A target window whose procedure only counts calls, and a 12 × 9 offscreen backend that posts
// input to it.
class OffscreenWindowBackendTest : public ::testing::Test {
protected:
    // target_ is declared before backend_, so the window exists when the backend is built with it.
    OffscreenWindowBackendTest()
        : target_(CreateWindow("Target", "",
                               [this](HWND, UINT, WPARAM, LPARAM) {
                                   ++procCalls_;
                                   return LRESULT{0};
                               })),
          backend_(WindowOptions{"title", 12, 9, target_, true}) {}
    // The destructor body runs before the members are destroyed, so the window goes while backend_
    // still exists.
    ~OffscreenWindowBackendTest() override { DestroyWindow(target_); }

    // The shown pixels against a frame of the same size, row by row.
    static std::vector<std::uint8_t> Packed(const FrameView& frame) {
        std::vector<std::uint8_t> bytes;
        for (int y = 0; y < frame.height; ++y) {
            // Copies width × 4 bytes of each row and leaves out any padding up to the stride.
            bytes.insert(bytes.end(), frame.Row(y), frame.Row(y) + frame.width * 4);
        }
        return bytes;
    }

    HWND target_;
    int procCalls_ = 0;
    OffscreenWindowBackend backend_;
};

TEST_F(OffscreenWindowBackendTest, ShowsTheFrameByteForByte) {
    // Before any Present, the shown picture is all zero bytes.
    EXPECT_EQ(Packed(backend_.Shown()), std::vector<std::uint8_t>(12 * 9 * 4, 0));
    // Padded rows: the padding is not part of the picture.
    const TestFrame frame(12, 9, 1, 12 * 4 + 12);
    ASSERT_TRUE(backend_.Present(frame.View(), {}));
    EXPECT_EQ(Packed(backend_.Shown()), Packed(frame.View()));
    // The shown frame is stored packed, whatever stride was presented.
    EXPECT_EQ(backend_.Shown().stride, 12 * 4);
}

// Rects are x, y, width, height. {1,2,3,4} covers columns 1 to 3 and rows 2 to 5, and {10,7,5,5}
// runs past the edge, clipped to columns 10 to 11 and rows 7 to 8. Outside them the first frame
// stays.
TEST_F(OffscreenWindowBackendTest, DamageReplacesOnlyTheDamagedParts) {
    const TestFrame first(12, 9, 1);
    const TestFrame second(12, 9, 50, 12 * 4 + 4);
    ASSERT_TRUE(backend_.Present(first.View(), {}));
    const Rect damage[] = {{1, 2, 3, 4}, {10, 7, 5, 5}};
    ASSERT_TRUE(backend_.Present(second.View(), damage));
    const FrameView shown = backend_.Shown();
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool damaged = (x >= 1 && x < 4 && y >= 2 && y < 6) || (x >= 10 && y >= 7);
            ASSERT_EQ(TestFrame::PixelOf(shown, x, y), damaged ? second.At(x, y) : first.At(x, y))
                << "at " << x << "," << y;
        }
    }
}

// A size change ignores the damage list and shows the new frame whole, resizing the window to 5 ×
// 20.
TEST_F(OffscreenWindowBackendTest, AFrameOfAnotherSizeResizesTheWindowAndIsShownWhole) {
    const TestFrame frame(5, 20, 7);
    const Rect damage[] = {{0, 0, 1, 1}};
    ASSERT_TRUE(backend_.Present(frame.View(), damage));
    EXPECT_EQ(backend_.Width(), 5);
    EXPECT_EQ(backend_.Height(), 20);
    EXPECT_EQ(Packed(backend_.Shown()), Packed(frame.View()));
}

// A stride one byte short of a row and an empty view are both refused; the shown frame and the
// count of successful presents stay as they were.
TEST_F(OffscreenWindowBackendTest, AnInvalidFrameChangesNothing) {
    const TestFrame frame(12, 9, 1);
    ASSERT_TRUE(backend_.Present(frame.View(), {}));
    EXPECT_FALSE(backend_.Present(FrameView{12, 9, 12 * 4 - 1, frame.bytes.data()}, {}));
    EXPECT_FALSE(backend_.Present(FrameView{}, {}));
    EXPECT_EQ(Packed(backend_.Shown()), Packed(frame.View()));
    EXPECT_EQ(backend_.PresentCount(), 1);
}

TEST_F(OffscreenWindowBackendTest, KeepsAShapeOfTheWindowsSize) {
    EXPECT_FALSE(backend_.Shape());
    TestFrame frame(12, 9, 1);
    frame.bytes[3] = 0;  // pixel 0,0 transparent
    // Byte 3 is the alpha of pixel 0,0 in BGRA order, so that pixel falls outside the shape.
    const WindowShape shape = WindowShape::FromAlpha(frame.View());
    EXPECT_EQ(backend_.SetShape(shape), ShapeResult::kApplied);
    ASSERT_TRUE(backend_.Shape());
    EXPECT_EQ(*backend_.Shape(), shape);
    EXPECT_FALSE(backend_.Shape()->Contains(0, 0));

    // A 13 × 9 shape does not fit the 12 × 9 window, so it fails and the earlier shape stays.
    const Rect whole{0, 0, 13, 9};
    EXPECT_EQ(backend_.SetShape(WindowShape::FromRects(13, 9, std::span(&whole, 1))),
              ShapeResult::kFailed);
    EXPECT_EQ(*backend_.Shape(), shape);
}

// One injected event and the message, wParam and lParam it must post to the target.
struct PostedInput {
    InputEvent event;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// wParam of mouse messages carries the buttons still held: MK_LBUTTON after the left press, both
// after the right press, only MK_RBUTTON after the left release. Key messages carry a repeat count
// of 1 in lParam, with bit 30 set for a repeat.
TEST_F(OffscreenWindowBackendTest, InputArrivesAsPostedMessagesInOrder) {
    using Kind = InputEvent::Kind;
    const PostedInput steps[] = {
        {{Kind::kMouseMove, 3, 4}, WM_MOUSEMOVE, 0, MakePointParam(3, 4)},
        {{Kind::kMouseDown, 10, 20, MouseButton::kLeft},
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         MakePointParam(10, 20)},
        {{Kind::kMouseMove, 11, 21}, WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(11, 21)},
        {{Kind::kMouseDown, 11, 21, MouseButton::kRight},
         WM_RBUTTONDOWN,
         MK_LBUTTON | MK_RBUTTON,
         MakePointParam(11, 21)},
        // Released outside the window (the mouse is captured): negative coordinates.
        {{Kind::kMouseUp, -5, -7, MouseButton::kLeft},
         WM_LBUTTONUP,
         MK_RBUTTON,
         MakePointParam(-5, -7)},
        {{Kind::kMouseUp, 1, 2, MouseButton::kRight}, WM_RBUTTONUP, 0, MakePointParam(1, 2)},
        {{Kind::kMouseDown, 6, 6, MouseButton::kMiddle},
         WM_MBUTTONDOWN,
         MK_MBUTTON,
         MakePointParam(6, 6)},
        {{Kind::kMouseUp, 6, 6, MouseButton::kMiddle}, WM_MBUTTONUP, 0, MakePointParam(6, 6)},
        {{.kind = Kind::kKeyDown, .key = VK_RETURN}, WM_KEYDOWN, VK_RETURN, 1},
        {{.kind = Kind::kKeyDown, .key = 'A', .repeat = true}, WM_KEYDOWN, 'A', 1 | (1 << 30)},
        {{.kind = Kind::kClose}, WM_CLOSE, 0, 0},
    };
    for (const PostedInput& step : steps) EXPECT_TRUE(backend_.Inject(step.event));
    EXPECT_EQ(procCalls_, 0) << "input is posted, not handled while it is fed";

    // Messages come out of this thread's queue in the order injected, each addressed to the
    // target.
    for (const PostedInput& step : steps) {
        SCOPED_TRACE(step.message);
        Message msg;
        ASSERT_TRUE(PeekMessage(msg));
        EXPECT_EQ(msg.hwnd, target_);
        EXPECT_EQ(msg.message, step.message);
        EXPECT_EQ(msg.wParam, step.wParam);
        EXPECT_EQ(msg.lParam, step.lParam);
    }
    Message rest;
    EXPECT_FALSE(PeekMessage(rest));
    // The point packing keeps the sign of negative coordinates.
    EXPECT_EQ(PointParamX(MakePointParam(-5, -7)), -5);
    EXPECT_EQ(PointParamY(MakePointParam(-5, -7)), -7);
}

// A backend whose target is 0 and one whose target was destroyed both refuse input, and nothing is
// queued.
TEST_F(OffscreenWindowBackendTest, InputWithoutATargetWindowIsDropped) {
    const InputEvent close{.kind = InputEvent::Kind::kClose};
    OffscreenWindowBackend untargeted(WindowOptions{"", 4, 4, 0, false});
    EXPECT_FALSE(untargeted.Inject(close));
    DestroyWindow(target_);
    EXPECT_FALSE(backend_.Inject(close));
    Message msg;
    EXPECT_FALSE(PeekMessage(msg));
}

}  // namespace
}  // namespace platform
