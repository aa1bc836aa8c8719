/*
 * Clips rectangles and chooses the frame parts a backend copies. PartsToShow clips each damage
 * rectangle to the frame with Rect::ClippedTo and drops empty results; with no damage given it
 * returns the whole frame.
 */
#include "platform/ui/frame.h"

#include <algorithm>

namespace platform {

Rect Rect::ClippedTo(int areaWidth, int areaHeight) const {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // In 64 bits: x + width may pass INT_MAX for a rectangle that reaches far out.
    const auto right = std::min<long long>(static_cast<long long>(x) + width, areaWidth);
    const auto bottom = std::min<long long>(static_cast<long long>(y) + height, areaHeight);
    // Example: {-5, 2, 10, 4} in an 8 x 8 area gives {0, 2, 5, 4}.
    if (right <= left || bottom <= top) return Rect{};
    return Rect{left, top, static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

bool FrameView::Valid() const {
    return width > 0 && height > 0 && pixels != nullptr && stride / 4 >= width;
}

std::vector<Rect> PartsToShow(const FrameView& frame, std::span<const Rect> damage) {
    if (damage.empty()) return {Rect{0, 0, frame.width, frame.height}};
    std::vector<Rect> parts;
    for (const Rect& rect : damage) {
        const Rect part = rect.ClippedTo(frame.width, frame.height);
        if (!part.Empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace platform
