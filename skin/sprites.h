// Sprite sheets: one image holding several sprites (button states, check marks, icons) separated
// by background, cut into the sprites by connected-component labelling.
#pragma once

#include <string>
#include <vector>

#include "skin/bitmap.h"

namespace skin {

// Labels are bytes with 255 for background, so a sheet may hold at most this many separate
// pieces of foreground during the scan.
inline constexpr int kMaxSpriteLabels = 254;

// The background is the exact 32-bit value of the sheet's top-left pixel; every other pixel is
// foreground. Foreground pixels that touch left, right, above or below (not diagonally) form one
// sprite. Sprites are numbered in raster order of their first pixel (top-most, then left-most);
// each is its component's bounding box, with the component's pixels copied and every other pixel
// transparent. On success the list replaces `sprites` (an empty sheet, or one of background only,
// gives an empty list). False, leaving `sprites` as it was, for an invalid bitmap and when the
// scan would need more than kMaxSpriteLabels labels; error (when given) then says which.
bool SliceSprites(const Bitmap& sheet, std::vector<Bitmap>& sprites, std::string* error = nullptr);

}  // namespace skin
