// The shape of a window the program draws itself: which of its pixels belong to the window
// (clicks there reach it, the desktop shows through elsewhere).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/ui/frame.h"

namespace platform {

// A mask of the window's size, one byte per pixel, row after row: 1 inside, 0 outside.
// A value type; any thread may use its own copy.
class WindowShape {
public:
    WindowShape() = default;
    // Inside: every pixel of the frame whose alpha is not 0. Empty for an invalid frame.
    static WindowShape FromAlpha(const FrameView& frame);
    // Inside: the union of the rectangles, clipped to width x height.
    static WindowShape FromRects(int width, int height, std::span<const Rect> rects);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // False outside the window as well.
    bool Contains(int x, int y) const;
    const std::vector<std::uint8_t>& Mask() const { return mask_; }

    bool operator==(const WindowShape&) const = default;

private:
    WindowShape(int width, int height);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> mask_;
};

}  // namespace platform
