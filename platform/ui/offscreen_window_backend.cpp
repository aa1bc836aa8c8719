/*
 * Keeps presented frames in a pixel buffer the backend owns. Present copies the damaged parts of
 * each valid frame row by row, and Shown hands the buffer back as a FrameView. SetShape records a
 * shape only when it matches the current size.
 */
#include "platform/ui/offscreen_window_backend.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Negative sizes clamp to 0, leaving the buffer empty until the first Present.
OffscreenWindowBackend::OffscreenWindowBackend(const WindowOptions& options)
    : width_(std::max(options.width, 0)),
      height_(std::max(options.height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_ * 4, 0),
      title_(options.title),
      input_(options.target) {}

bool OffscreenWindowBackend::Present(const FrameView& frame, std::span<const Rect> damage) {
    if (!frame.Valid()) return false;
    if (frame.width != width_ || frame.height != height_) {
        // A resized window starts over: the whole frame is shown.
        width_ = frame.width;
        height_ = frame.height;
        pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
        // Clearing the damage makes PartsToShow return the whole frame, so none of the zeroed new
        // buffer is left unshown.
        damage = {};
    }
    const std::size_t stride = static_cast<std::size_t>(width_) * 4;
    for (const Rect& part : PartsToShow(frame, damage)) {
        for (int y = part.y; y < part.y + part.height; ++y) {
            // Rows in the buffer are 4 * width_ bytes apart, while the frame's own stride may be
            // larger.
            std::memcpy(pixels_.data() + y * stride + static_cast<std::size_t>(part.x) * 4,
                        frame.Row(y) + static_cast<std::size_t>(part.x) * 4,
                        static_cast<std::size_t>(part.width) * 4);
        }
    }
    ++presentCount_;
    return true;
}

ShapeResult OffscreenWindowBackend::SetShape(const WindowShape& shape) {
    if (shape.Width() != width_ || shape.Height() != height_) return ShapeResult::kFailed;
    shape_ = shape;
    return ShapeResult::kApplied;
}

FrameView OffscreenWindowBackend::Shown() const {
    return FrameView{width_, height_, width_ * 4, pixels_.data()};
}

}  // namespace platform
