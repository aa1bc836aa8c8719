// Fuzzes what a theme's image goes through: PNG decoding (premultiplied on the way), slicing into
// sprites, the shape from alpha and a stretched blend. A decoded image is valid and
// premultiplied; sprites are non-empty pieces of it; the shape stays inside it. Each input is
// decoded as given and once more with its chunk checksums made right, so mutations get past
// libpng's CRC check into the chunk parsers and the inflater.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/png_image.h"
#include "skin/region.h"
#include "skin/sprites.h"

namespace {

bool Premultiplied(const skin::Bitmap& bitmap) {
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        const std::uint8_t alpha = bitmap.pixels[i + 3];
        if (bitmap.pixels[i] > alpha || bitmap.pixels[i + 1] > alpha ||
            bitmap.pixels[i + 2] > alpha) {
            return false;
        }
    }
    return true;
}

// The input with the CRC of every complete chunk after the signature recomputed.
std::string WithChunkCrcs(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        const std::size_t length = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (length > bytes.size() - at - 12) break;
        const std::uint32_t crc = Crc32(0, p + 4, 4 + length);
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = char(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

void Check(const std::uint8_t* data, std::size_t size) {
    skin::PngImage png;
    if (!png.Decode(data, size)) {
        if (png.Error().empty() || !png.Pixels().Empty()) __builtin_trap();
        return;
    }
    const skin::Bitmap& image = png.Pixels();
    if (!image.Valid() || image.Empty() || image.width > skin::kMaxImageSide ||
        image.height > skin::kMaxImageSide || !Premultiplied(image)) {
        __builtin_trap();
    }
    // Huge images only cost time from here on.
    if (image.pixels.size() > (4u << 20)) return;

    std::vector<skin::Bitmap> sprites;
    if (skin::SliceSprites(image, sprites)) {
        if (sprites.size() > static_cast<std::size_t>(skin::kMaxSpriteLabels)) __builtin_trap();
        for (const skin::Bitmap& sprite : sprites) {
            if (!sprite.Valid() || sprite.Empty() || sprite.width > image.width ||
                sprite.height > image.height || !Premultiplied(sprite)) {
                __builtin_trap();
            }
        }
    }

    skin::Region region;
    if (!skin::RegionFromAlpha(image, 50, region)) __builtin_trap();
    const skin::RegionBox box = region.Extents();
    if (!region.IsEmpty() &&
        (box.left < 0 || box.top < 0 || box.right > image.width || box.bottom > image.height)) {
        __builtin_trap();
    }

    skin::Bitmap frame = skin::Bitmap::Make(23, 17);
    skin::BlendImage(frame, {-3, 2, 29, 9}, image, static_cast<std::uint8_t>(size));
    if (!Premultiplied(frame)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(data, size);
    const std::string fixed = WithChunkCrcs(data, size);
    Check(reinterpret_cast<const std::uint8_t*>(fixed.data()), fixed.size());
    return 0;
}
