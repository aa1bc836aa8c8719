// Drawing one bitmap onto another with a constant opacity, stretched to a rectangle.
#pragma once

#include <cstdint>

#include "skin/bitmap.h"

namespace skin {

// Where an image goes on the destination; may reach outside it (the outside is clipped).
struct ImageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Whether the image's own alpha takes part, or it is blended as if opaque (its alpha byte then
// mixes like a colour channel).
enum class SourceAlpha { PerPixel, Ignored };

// Blends the whole image, stretched to rect by nearest source pixel, over destination with the
// constant opacity o. Both are premultiplied; for every channel including alpha, with s the
// source channel, sa the source alpha (255 when ignored) and d the destination channel:
//   o = 255:  d <- s + d * (255 - sa) / 255
//   else:     d <- ((65025 - sa * o) * d + s * o * 255) / 65025
// with integer division rounding down. Nothing happens for an empty rect, an empty or invalid
// image or destination.
void BlendImage(Bitmap& destination, const ImageRect& rect, const Bitmap& image,
                std::uint8_t opacity, SourceAlpha alpha = SourceAlpha::PerPixel);

}  // namespace skin
