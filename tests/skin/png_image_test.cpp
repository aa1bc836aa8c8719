// PNG decoding: every colour type and depth becomes premultiplied BGRA; damaged and oversized
// files are refused with the reason.
#include "skin/png_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "skin/bitmap.h"
#include "support/png_writer.h"

namespace {

using skin::Bitmap;
using skin::PngImage;
using testing_support::EncodePng;
using testing_support::EncodeRgbaPng;
using testing_support::PngLayout;
using Pixels = std::vector<std::uint8_t>;

// Uses EXPECT rather than ASSERT, so a failed decode is reported with its error and the test still
// goes on with whatever pixels are returned.
Bitmap Decoded(const std::string& file) {
    PngImage image;
    EXPECT_TRUE(image.Decode(file.data(), file.size())) << image.Error();
    return image.TakePixels();
}

TEST(PremultiplyTest, ScalesColourByAlphaWithTheRoundingRule) {
    Bitmap bitmap = Bitmap::Make(4, 1);
    bitmap.pixels = {200, 100, 50,  128,  // the documented example
                     255, 255, 255, 0,   255, 1, 0, 255, 255, 255, 255, 1};
    skin::Premultiply(bitmap);
    // 200 * 128 / 255 is about 100.4, giving 100 (likewise 50 and 25). Alpha 0 clears the colour.
    // Alpha 255 leaves it unchanged. Alpha 1 turns 255 into 1.
    EXPECT_EQ(bitmap.pixels, (Pixels{100, 50, 25, 128, 0, 0, 0, 0, 255, 1, 0, 255, 1, 1, 1, 1}));
}

// A file of two pixels in one row.
PngLayout TwoPixels(int colorType, int bitDepth, Pixels samples,
                    std::vector<std::array<std::uint8_t, 3>> palette = {}, Pixels alpha = {}) {
    PngLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.colorType = colorType;
    layout.bitDepth = bitDepth;
    layout.samples = std::move(samples);
    layout.palette = std::move(palette);
    layout.paletteAlpha = std::move(alpha);
    return layout;
}

TEST(PngImageTest, EveryColourTypeBecomesPremultipliedBgra) {
    struct Case {
        const char* name;
        PngLayout layout;
        Pixels bgra;  // expected, two pixels
    };
    // Output is in blue, green, red, alpha order and premultiplied. The rgba pixel (50, 100, 200,
    // 128) becomes (25, 50, 100) after premultiplying, which is stored as 100, 50, 25, 128.
    const std::vector<Case> cases = {
        {"rgba",
         TwoPixels(PNG_COLOR_TYPE_RGB_ALPHA, 8, {50, 100, 200, 128, 1, 2, 3, 255}),
         {100, 50, 25, 128, 3, 2, 1, 255}},
        {"rgb",
         TwoPixels(PNG_COLOR_TYPE_RGB, 8, {50, 100, 200, 1, 2, 3}),
         {200, 100, 50, 255, 3, 2, 1, 255}},
        {"grey", TwoPixels(PNG_COLOR_TYPE_GRAY, 8, {7, 200}), {7, 7, 7, 255, 200, 200, 200, 255}},
        {"grey+alpha",
         TwoPixels(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 128, 90, 0}),
         {100, 100, 100, 128, 0, 0, 0, 0}},
        // 1-bit grey widens to 0 and 255.
        {"grey 1 bit",
         TwoPixels(PNG_COLOR_TYPE_GRAY, 1, {0x40}),
         {0, 0, 0, 255, 255, 255, 255, 255}},
        // Palette with a transparency chunk: per-pixel alpha from the chunk, 255 past its end.
        {"palette+tRNS",
         TwoPixels(PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {{{200, 100, 50}}, {{9, 8, 7}}}, {128}),
         {25, 50, 100, 128, 7, 8, 9, 255}},
        {"palette 4 bit",
         TwoPixels(PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {{{1, 2, 3}}, {{4, 5, 6}}}),
         {6, 5, 4, 255, 3, 2, 1, 255}},
        // 16-bit samples are reduced to 8 bits with rounding (0x00FF -> 1, 0x0080 -> 0, 0x8080 ->
        // 128), not by dropping the low byte.
        {"rgba 16",
         TwoPixels(PNG_COLOR_TYPE_RGB_ALPHA, 16,
                   {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF,  //
                    0, 0, 0, 0, 0xFF, 0xFF, 0x80, 0x80}),
         {0, 1, 255, 255, 128, 0, 0, 128}},
        {"grey 16",
         TwoPixels(PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xFF, 0xFF}),
         {0x12, 0x12, 0x12, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap bitmap = Decoded(EncodePng(c.layout));
        EXPECT_EQ(bitmap.width, 2);
        EXPECT_EQ(bitmap.height, 1);
        EXPECT_EQ(bitmap.pixels, c.bgra);
    }
}

TEST(PngImageTest, InterlacedImageDecodesLikeTheSameImageStoredPlainly) {
    // Odd sizes that are not multiples of 8 leave the interlace passes with uneven, partly filled
    // rows and columns.
    const int width = 13;
    const int height = 11;
    Pixels rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), {std::uint8_t(x * 19), std::uint8_t(y * 23),
                                     std::uint8_t(x * y), std::uint8_t(255 - x - y)});
        }
    }
    const std::string plainFile = testing_support::EncodeRgbaPng(width, height, rgba);
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samples = rgba;
    layout.interlaced = true;
    const std::string interlacedFile = EncodePng(layout);
    // The two encodings must differ, so the comparison below cannot pass by decoding the same
    // bytes twice.
    ASSERT_NE(interlacedFile, plainFile);
    const Bitmap plain = Decoded(plainFile);
    EXPECT_EQ(Decoded(interlacedFile), plain);
    EXPECT_EQ(plain.width, width);
    EXPECT_EQ(plain.height, height);
}

// Replaces the IHDR chunk's width and height and gives it a correct CRC, so only the limit
// check can refuse the file.
std::string WithHeaderSize(std::string file, std::uint32_t width, std::uint32_t height) {
    // Writes a 32-bit value big-endian, as PNG stores its header fields.
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    // signature (8), length (4), "IHDR" at 12, data at 16 (13 bytes), CRC at 29
    put(16, width);
    put(20, height);
    // The CRC covers the chunk type and its 13 data bytes: 17 bytes from offset 12.
    put(29, Crc32(0, file.data() + 12, 17));
    return file;
}

TEST(PngImageTest, RefusesDamagedAndOversizedFilesNamingTheCause) {
    const std::string good = EncodeRgbaPng(4, 4, Pixels(64, 0x55));
    std::string badCrc = good;
    // Offset 20 lies in the header's height field. The stored CRC is left unchanged, so it no
    // longer matches.
    badCrc[20] ^= 0x01;  // inside the IHDR data
    std::string badData = good;
    badData[good.size() - 20] ^= 0x5A;  // inside the compressed pixels
    struct Case {
        const char* name;
        std::string file;
        const char* reason;  // part of Error()
    };
    // The reasons are substrings of Error(). Truncated and damaged pixel data only need the "PNG:
    // " prefix. A side above kMaxImageSide is caught by libpng's user limit. 8000 x 8000 passes
    // that limit but is refused by the decoder's own pixel-count check.
    const std::vector<Case> cases = {
        {"empty", "", "no PNG signature"},
        {"other format", "GIF89a\x01\x00\x01\x00", "no PNG signature"},
        {"signature only", good.substr(0, 8), "PNG: the data ends inside the image"},
        {"truncated", good.substr(0, good.size() / 2), "PNG: "},
        {"header CRC", badCrc, "CRC error"},
        {"pixels damaged", badData, "PNG: "},
        {"side beyond libpng's limit", WithHeaderSize(good, skin::kMaxImageSide + 1, 1),
         "exceeds user limit"},
        {"too many pixels", WithHeaderSize(good, 8000, 8000), "exceeds the limit of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngImage image;
        EXPECT_FALSE(image.Decode(c.file.data(), c.file.size()));
        EXPECT_NE(image.Error().find(c.reason), std::string::npos) << image.Error();
        // A refused file leaves no pixels behind.
        EXPECT_TRUE(image.Pixels().Empty());
    }
}

}  // namespace
