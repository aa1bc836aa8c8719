// Frames, damage and window shapes: the values every window backend works with.
#include "platform/ui/window_shape.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "test_frame.h"

namespace platform {
namespace {

using testing_support::TestFrame;

// The area is 10 by 8, and a rectangle that keeps nothing equals the default Rect. Example: {8, 7,
// 5, 5} ends at x 13 and y 12, so it keeps 10 - 8 = 2 columns and 8 - 7 = 1 row. The INT_MAX case
// checks that x + width is not computed in a way that overflows: from 5 it keeps 5 columns and 3
// rows.
TEST(FrameTest, RectanglesClipToTheArea) {
    struct Case {
        const char* what;
        Rect rect;
        Rect clipped;
    };
    const Case cases[] = {
        {"inside", {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"over the left and top edges", {-2, -3, 5, 6}, {0, 0, 3, 3}},
        {"over the right and bottom edges", {8, 7, 5, 5}, {8, 7, 2, 1}},
        {"the whole area and more", {-1, -1, 100, 100}, {0, 0, 10, 8}},
        {"right of the area", {10, 0, 3, 3}, {}},
        {"no width", {1, 1, 0, 3}, {}},
        {"negative height", {1, 1, 3, -3}, {}},
        {"far reaching without overflow", {5, 5, INT_MAX, INT_MAX}, {5, 5, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.rect.ClippedTo(10, 8), c.clipped);
    }
}

// 64 * 4 bytes covers every case, since 4 rows of stride 16 need 64 bytes. A stride below width *
// 4 (15 < 16) is invalid. A longer one (16 for width 3) is row padding and stays valid.
TEST(FrameTest, ValidFramesHoldTheirPixels) {
    const std::vector<std::uint8_t> bytes(64 * 4);
    struct Case {
        const char* what;
        FrameView frame;
        bool valid;
    };
    const Case cases[] = {
        {"packed rows", {4, 4, 16, bytes.data()}, true},
        {"padded rows", {3, 4, 16, bytes.data()}, true},
        {"rows shorter than their pixels", {4, 4, 15, bytes.data()}, false},
        {"no pixels", {4, 4, 16, nullptr}, false},
        {"no width", {0, 4, 16, bytes.data()}, false},
        {"negative height", {4, -1, 16, bytes.data()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.frame.Valid(), c.valid);
    }
}

// With no damage the whole 10 by 8 frame is shown. Otherwise each rectangle is clipped to the
// frame and empty results are dropped: {20, 20, 5, 5} lies outside, {8, -2, 4, 4} becomes {8, 0,
// 2, 2}, and {3, 3, 0, 4} has no width.
TEST(FrameTest, PartsToShowAreTheDamageInsideTheFrameOrTheWholeFrame) {
    const TestFrame frame(10, 8, 0);
    EXPECT_EQ(PartsToShow(frame.View(), {}), (std::vector<Rect>{{0, 0, 10, 8}}));
    const Rect damage[] = {{1, 1, 2, 2}, {20, 20, 5, 5}, {8, -2, 4, 4}, {3, 3, 0, 4}};
    EXPECT_EQ(PartsToShow(frame.View(), damage), (std::vector<Rect>{{1, 1, 2, 2}, {8, 0, 2, 2}}));
}

// The mask as text, one line per row: '#' inside, '.' outside.
std::string Picture(const WindowShape& shape) {
    std::string text;
    for (int y = 0; y < shape.Height(); ++y) {
        for (int x = 0; x < shape.Width(); ++x) text += shape.Contains(x, y) ? '#' : '.';
        text += '\n';
    }
    return text;
}

TEST(WindowShapeTest, FromAlphaKeepsThePixelsThatAreNotTransparent) {
    // Padded rows: the padding (0xEE) must not be taken for pixels.
    TestFrame frame(5, 3, 0, 5 * 4 + 8);
    // Byte 3 of each 4-byte pixel is its alpha. Rows are found through stride (28 bytes here, not
    // 20), so these writes never land in the padding.
    const std::pair<int, int> transparent[] = {{0, 0}, {4, 0}, {2, 1}, {0, 2}, {1, 2}};
    for (const auto& [x, y] : transparent) {
        frame.bytes[static_cast<std::size_t>(y) * frame.stride + x * 4 + 3] = 0;
    }
    const WindowShape shape = WindowShape::FromAlpha(frame.View());
    EXPECT_EQ(Picture(shape),
              ".###.\n"
              "##.##\n"
              "..###\n");
    // A default, empty FrameView gives a shape with no width.
    EXPECT_EQ(WindowShape::FromAlpha(FrameView{}).Width(), 0);
}

TEST(WindowShapeTest, FromRectsIsTheUnionInsideTheWindow) {
    // Parts outside the 6 by 4 window are cut: {4, -1, 9, 2} keeps columns 4 and 5 of row 0, and
    // {-3, 3, 4, 9} keeps only column 0 of row 3. The overlap of the first two rectangles is
    // simply in both.
    const Rect rects[] = {{0, 0, 2, 2}, {1, 1, 2, 2}, {4, -1, 9, 2}, {-3, 3, 4, 9}};
    const WindowShape shape = WindowShape::FromRects(6, 4, rects);
    EXPECT_EQ(Picture(shape),
              "##..##\n"
              "###...\n"
              ".##...\n"
              "#.....\n");
    // Points outside the window's bounds are not contained, even next to pixels that are inside.
    EXPECT_FALSE(shape.Contains(-1, 0));
    EXPECT_FALSE(shape.Contains(0, 4));
    EXPECT_EQ(shape, WindowShape::FromRects(6, 4, rects));
    // Equality compares the masks: the first two rectangles alone lack the corner pixels, so that
    // shape differs.
    EXPECT_NE(shape, WindowShape::FromRects(6, 4, std::span(rects, 2)));
}

}  // namespace
}  // namespace platform
