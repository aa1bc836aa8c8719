// PNG decoding into skin bitmaps through libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "skin/bitmap.h"

namespace skin {

// The largest image the decoder accepts, checked from the header before any pixel memory is
// taken: a side of at most kMaxImageSide pixels and at most kMaxImagePixels pixels in all (64 MiB
// of BGRA), far above any dialog or sprite sheet.
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16u << 20;

// Decodes one PNG file held in memory. Every colour type and bit depth becomes 8-bit BGRA:
// palette entries (with their transparency chunk as alpha), grey, grey with alpha, RGB and RGBA;
// 16-bit samples are reduced to 8 bits with rounding; interlaced images are read whole. The
// pixels are then premultiplied. A decoder object is used by one thread; it keeps nothing of the
// input after Decode returns.
class PngImage {
public:
    // False for bytes without the PNG signature, damaged or truncated data (with libpng's own
    // reason), and images beyond the size limit; Error() says which, Pixels() is then empty.
    bool Decode(const void* data, std::size_t size);

    int Width() const { return bitmap_.width; }
    int Height() const { return bitmap_.height; }
    const Bitmap& Pixels() const { return bitmap_; }
    Bitmap TakePixels() { return std::move(bitmap_); }
    const std::string& Error() const { return error_; }

private:
    bool Fail(std::string error);

    Bitmap bitmap_;
    std::string error_;
};

}  // namespace skin
