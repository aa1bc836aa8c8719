/*
 * Creates and checks BGRA pixel buffers and brings their colour into premultiplied form, either by
 * each pixel's own alpha or by the alpha a mask supplies.
 */
#include "skin/bitmap.h"

namespace skin {

Bitmap Bitmap::Make(int width, int height) {
    Bitmap bitmap;
    if (width <= 0 || height <= 0) return bitmap;
    bitmap.width = width;
    bitmap.height = height;
    // The sizes are widened to size_t before multiplying, so large sizes do not overflow int.
    bitmap.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return bitmap;
}

bool Bitmap::Valid() const {
    if (width < 0 || height < 0) return false;
    return pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

namespace {

// (a * c + 255) >> 8, the rounding both premultiplication and masks use.
inline std::uint8_t Scale(unsigned a, unsigned c) {
    // With a = 128 and c = 200: (25600 + 255) >> 8 = 100. With a = 0 the result is 0 for any c.
    return static_cast<std::uint8_t>((a * c + 255u) >> 8);
}

}  // namespace

void Premultiply(Bitmap& bitmap) {
    if (!bitmap.Valid()) return;
    std::uint8_t* p = bitmap.pixels.data();
    const std::size_t count = bitmap.pixels.size();
    for (std::size_t i = 0; i < count; i += 4) {
        const unsigned a = p[i + 3];
        if (a == 255) continue;  // (255 * c + 255) >> 8 == c
        p[i] = Scale(a, p[i]);
        p[i + 1] = Scale(a, p[i + 1]);
        p[i + 2] = Scale(a, p[i + 2]);
    }
}

bool ApplyMask(Bitmap& image, const Bitmap& mask) {
    if (!image.Valid() || !mask.Valid() || image.width != mask.width ||
        image.height != mask.height) {
        return false;
    }
    std::uint8_t* p = image.pixels.data();
    const std::uint8_t* m = mask.pixels.data();
    const std::size_t count = image.pixels.size();
    for (std::size_t i = 0; i < count; i += 4) {
        // Only the mask's first (blue) byte is read; its other channels are ignored.
        const unsigned alpha = m[i];
        p[i] = Scale(alpha, p[i]);
        p[i + 1] = Scale(alpha, p[i + 1]);
        p[i + 2] = Scale(alpha, p[i + 2]);
        // The image's alpha is replaced by the mask's value, not combined with it.
        p[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return true;
}

}  // namespace skin
