// What a window backend shows: finished frames in premultiplied BGRA, and rectangles of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// A rectangle in window (or frame) coordinates; empty when width or height is not positive.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    // The part inside a width x height area at the origin.
    Rect ClippedTo(int areaWidth, int areaHeight) const;
    bool operator==(const Rect&) const = default;
};

// A finished frame, borrowed from its owner for one call: width x height pixels of 4 bytes each,
// B, G, R, A in memory order, colour premultiplied by alpha; rows are stride bytes apart.
struct FrameView {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* pixels = nullptr;

    // True when the sizes are positive, the rows hold their pixels and there are pixels.
    bool Valid() const;
    const std::uint8_t* Row(int y) const { return pixels + static_cast<std::size_t>(y) * stride; }
};

// The parts of a frame to show: the damaged rectangles clipped to the frame, empty ones left
// out; the whole frame when no damage is given.
std::vector<Rect> PartsToShow(const FrameView& frame, std::span<const Rect> damage);

}  // namespace platform
