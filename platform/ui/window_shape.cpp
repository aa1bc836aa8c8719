/*
 * Builds and queries WindowShape's row-major mask of one byte per pixel, either from a frame's
 * alpha channel or from a set of rectangles.
 */
#include "platform/ui/window_shape.h"

#include <algorithm>

namespace platform {

// Negative sizes clamp to 0 and give an empty mask; every byte starts outside.
WindowShape::WindowShape(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      mask_(static_cast<std::size_t>(width_) * height_, 0) {}

WindowShape WindowShape::FromAlpha(const FrameView& frame) {
    if (!frame.Valid()) return WindowShape();
    WindowShape shape(frame.width, frame.height);
    std::uint8_t* out = shape.mask_.data();
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* pixel = frame.Row(y);
        // Alpha is byte 3 of each 4-byte BGRA pixel; any nonzero alpha, even a faint edge, counts
        // as inside.
        for (int x = 0; x < frame.width; ++x, pixel += 4) *out++ = pixel[3] != 0 ? 1 : 0;
    }
    return shape;
}

WindowShape WindowShape::FromRects(int width, int height, std::span<const Rect> rects) {
    WindowShape shape(width, height);
    for (const Rect& rect : rects) {
        // Each rectangle is clipped to the shape's size before filling; overlapping rectangles
        // just set the same bytes to 1 again.
        const Rect inside = rect.ClippedTo(shape.width_, shape.height_);
        for (int y = inside.y; y < inside.y + inside.height; ++y) {
            std::uint8_t* row = shape.mask_.data() + static_cast<std::size_t>(y) * shape.width_;
            std::fill(row + inside.x, row + inside.x + inside.width, std::uint8_t{1});
        }
    }
    return shape;
}

bool WindowShape::Contains(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    // Row-major index: in a shape 100 pixels wide, the point (3, 2) is byte 203.
    return mask_[static_cast<std::size_t>(y) * width_ + x] != 0;
}

}  // namespace platform
