/*
 * Keeps a backdrop built from a frame's opaque pixels, plus a copy of the frame flattened over it.
 * Reset fills each row from its opaque pixels, then copies the nearest filled row into rows that
 * have none. Flatten rebuilds both bitmaps when the frame size changes, then recomposes only the
 * damaged boxes into flat_. flat_ persists between calls, so undamaged areas keep their earlier
 * result.
 */
#include "skin/opaque_backdrop.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace skin {
namespace {

void CopyPixel(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 4); }

// Fills the row's non-opaque pixels from their opaque neighbours; false when it has none.
bool FillRow(const std::uint8_t* from, std::uint8_t* to, int width) {
    const std::uint8_t* last = nullptr;
    int leading = 0;  // pixels before the first opaque one
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* pixel = from + x * 4;
        if (pixel[3] == 255) {
            if (last == nullptr) {
                // Pixels before the first opaque one get that first opaque colour once it is
                // found.
                for (int i = 0; i < leading; ++i) CopyPixel(to + i * 4, pixel);
            }
            last = pixel;
        } else if (last == nullptr) {
            ++leading;
            continue;
        }
        CopyPixel(to + x * 4, last);
    }
    return last != nullptr;
}

}  // namespace

void OpaqueBackdrop::Reset(const Bitmap& frame) {
    backdrop_ = Bitmap::Make(frame.width, frame.height);
    flat_ = Bitmap::Make(frame.width, frame.height);
    if (backdrop_.Empty()) return;
    std::vector<int> filled;  // rows that had an opaque pixel
    for (int y = 0; y < frame.height; ++y) {
        if (FillRow(frame.Row(y), backdrop_.Row(y), frame.width)) filled.push_back(y);
    }
    if (filled.empty()) {
        // No opaque pixel anywhere: only alpha is raised to 255, and the colour bytes stay as Make
        // created them.
        for (std::size_t i = 3; i < backdrop_.pixels.size(); i += 4) backdrop_.pixels[i] = 255;
        return;
    }
    // Each empty row takes the nearest filled one (the one above on a tie).
    std::size_t next = 0;
    for (int y = 0; y < frame.height; ++y) {
        while (next < filled.size() && filled[next] < y) ++next;
        if (next < filled.size() && filled[next] == y) continue;
        int source = next < filled.size() ? filled[next] : filled.back();
        // Example: with filled rows 2 and 6, y = 4 ties at distance 2 and copies row 2. y = 0
        // takes row 2, and y = 9, past the last filled row, takes row 6.
        if (next > 0 && (next == filled.size() || y - filled[next - 1] <= filled[next] - y)) {
            source = filled[next - 1];
        }
        std::memcpy(backdrop_.Row(y), backdrop_.Row(source), backdrop_.Stride());
    }
}

const Bitmap& OpaqueBackdrop::Flatten(const Bitmap& frame, std::span<const RegionBox> damage) {
    // A size change rebuilds both the backdrop and flat_ from this frame.
    if (frame.width != backdrop_.width || frame.height != backdrop_.height) Reset(frame);
    if (damage.empty()) {
        FlattenPart(frame, {0, 0, frame.width, frame.height});
    } else {
        for (const RegionBox& box : damage) FlattenPart(frame, box);
    }
    return flat_;
}

void OpaqueBackdrop::FlattenPart(const Bitmap& frame, const RegionBox& part) {
    const int left = std::max(part.left, 0);
    const int right = std::min(part.right, frame.width);
    for (int y = std::max(part.top, 0); y < std::min(part.bottom, frame.height); ++y) {
        const std::uint8_t* from = frame.Row(y);
        const std::uint8_t* behind = backdrop_.Row(y);
        std::uint8_t* to = flat_.Row(y);
        for (int x = left; x < right; ++x) {
            const int i = x * 4;
            const unsigned alpha = from[i + 3];
            if (alpha == 255) {
                CopyPixel(to + i, from + i);
                continue;
            }
            // Premultiplied "over": what the frame leaves uncovered comes from the backdrop.
            for (int c = 0; c < 3; ++c) {
                to[i + c] = static_cast<std::uint8_t>(
                    std::min(255u, from[i + c] + (behind[i + c] * (255u - alpha) + 127) / 255));
            }
            to[i + 3] = 255;
        }
    }
}

}  // namespace skin
