// The pixels every skin image is held in: 32-bit B, G, R, A in memory order, rows from top to
// bottom without padding, colour premultiplied by alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skin {

// A value type; whoever holds a copy may change it. No thread state.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    // A bitmap of that size with every byte 0 (fully transparent); an empty one for a size that
    // is not positive.
    static Bitmap Make(int width, int height);

    bool Empty() const { return width <= 0 || height <= 0; }
    // The sizes are not negative and the pixel buffer holds exactly their pixels.
    bool Valid() const;
    std::size_t Stride() const { return static_cast<std::size_t>(width) * 4; }
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }
    const std::uint8_t* Row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * Stride();
    }
    bool operator==(const Bitmap&) const = default;
};

// Scales each colour channel c of every pixel by its alpha a: c <- (a * c + 255) >> 8; alpha
// stays. Decoded images go through it once.
void Premultiply(Bitmap& bitmap);

// Gives the image the alpha of a mask of the same size: with m the mask's first byte (blue) of
// each pixel, the image's colour channels c become (m * c + 255) >> 8 and its alpha m. False,
// leaving the image as it was, when either is invalid or the sizes differ.
bool ApplyMask(Bitmap& image, const Bitmap& mask);

}  // namespace skin
