// Test helper: PNG files made with libpng, so image fixtures are generated in the tests.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One PNG file as libpng writes it.
struct PngLayout {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    // The rows as the file stores them, packed, 16-bit samples big-endian.
    std::vector<std::uint8_t> samples;
    std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, for palette images
    std::vector<std::uint8_t> paletteAlpha;            // tRNS, for palette images
};

// The file's bytes; a failed test assertion and "" when libpng refuses the layout.
std::string EncodePng(const PngLayout& layout);

// An 8-bit RGBA file from R, G, B, A bytes per pixel (straight alpha, as PNG stores it).
std::string EncodeRgbaPng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace testing_support
