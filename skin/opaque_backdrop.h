// What a window (which has no alpha) shows behind the frame's transparent and half-transparent
// pixels: the step's own colours carried outwards. The anti-aliased edge of a shaped step then
// blends into its own border instead of darkening towards black, and in a window that cannot
// take the shape a rounded corner becomes a square one in the colour of the edge next to it.
#pragma once

#include <span>

#include "skin/bitmap.h"
#include "skin/region.h"

namespace skin {

// Owned by the dialog that shows the frames; no thread state.
class OpaqueBackdrop {
public:
    // Takes the colours from a composed frame (its fully opaque pixels): each pixel that is not
    // opaque gets the last opaque pixel before it in its row, the first one after it when none
    // comes before; rows without an opaque pixel repeat the nearest row that has one; a frame
    // without any is backed by black.
    void Reset(const Bitmap& frame);
    bool Empty() const { return backdrop_.Empty(); }

    // The frame over the backdrop, an opaque bitmap of the frame's size, updated where `damage`
    // says (everywhere for no damage). Valid until the next call; the frame must have the size
    // of the one given to Reset.
    const Bitmap& Flatten(const Bitmap& frame, std::span<const RegionBox> damage);

private:
    void FlattenPart(const Bitmap& frame, const RegionBox& part);

    Bitmap backdrop_;
    Bitmap flat_;
};

}  // namespace skin
