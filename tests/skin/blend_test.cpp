// Blending: the integer formulas on single pixels, then stretching and clipping.
#include "skin/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/bitmap.h"

namespace {

using skin::Bitmap;
using skin::BlendImage;
using skin::ImageRect;
using skin::SourceAlpha;
using Pixel = std::vector<std::uint8_t>;

// The assignment replaces the pixel bytes, so bgra must hold exactly four values in B, G, R, A
// order.
Bitmap OnePixel(const Pixel& bgra) {
    Bitmap bitmap = Bitmap::Make(1, 1);
    bitmap.pixels = bgra;
    return bitmap;
}

// The expected values are worked out by hand from
//   o = 255:  d <- s + d * (255 - sa) / 255
//   else:     d <- ((65025 - sa * o) * d + s * o * 255) / 65025   (sa = 255 when ignored)
TEST(BlendImageTest, FollowsTheIntegerFormulas) {
    struct Case {
        const char* name;
        Pixel source;
        std::uint8_t opacity;
        SourceAlpha alpha;
        Pixel expected;  // over the destination pixel (200, 200, 200, 255)
    };
    // With the alpha ignored, sa counts as 255, so at opacity 255 the first formula gives d <- s.
    // All four bytes are copied, alpha 128 included.
    const std::vector<Case> cases = {
        // 100 + 200 * 127 / 255 = 100 + 99; alpha 128 + 127
        {"half transparent, opaque blend",
         {100, 50, 25, 128},
         255,
         SourceAlpha::PerPixel,
         {199, 149, 124, 255}},
        // (48641 * 200 + 100 * 32640) / 65025 = 199.8; alpha exactly 255
        {"half transparent at opacity 128",
         {100, 50, 25, 128},
         128,
         SourceAlpha::PerPixel,
         {199, 174, 162, 255}},
        {"opaque source replaces",
         {10, 20, 30, 255},
         255,
         SourceAlpha::PerPixel,
         {10, 20, 30, 255}},
        {"transparent source leaves",
         {0, 0, 0, 0},
         255,
         SourceAlpha::PerPixel,
         {200, 200, 200, 255}},
        {"opacity 0 leaves", {10, 20, 30, 255}, 0, SourceAlpha::PerPixel, {200, 200, 200, 255}},
        // (32385 * 200 + 100 * 32640) / 65025 = 149.8; alpha (32385 * 255 + 128 * 32640) / 65025
        {"alpha ignored at opacity 128",
         {100, 50, 25, 128},
         128,
         SourceAlpha::Ignored,
         {149, 124, 112, 191}},
        {"alpha ignored, opaque blend copies",
         {100, 50, 25, 128},
         255,
         SourceAlpha::Ignored,
         {100, 50, 25, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh destination pixel, so no case sees another's result.
        Bitmap destination = OnePixel({200, 200, 200, 255});
        BlendImage(destination, {0, 0, 1, 1}, OnePixel(c.source), c.opacity, c.alpha);
        EXPECT_EQ(destination.pixels, c.expected);
    }
}

// Rows take shortcuts for blocks of opaque and of transparent pixels; a row of a mixed block,
// such blocks and a short tail gives what each of its pixels gives alone.
TEST(BlendImageTest, RowGivesWhatEachPixelGivesAlone) {
    // The mixed block covers opaque, half-transparent, transparent and nearly transparent pixels
    // in one stretch.
    const std::vector<Pixel> mixed = {{10, 20, 30, 255}, {10, 20, 30, 255}, {100, 50, 25, 128},
                                      {0, 0, 0, 0},      {10, 20, 30, 255}, {0, 0, 0, 0},
                                      {3, 2, 1, 4},      {9, 9, 9, 255}};
    // The row is the 8 mixed pixels, 8 opaque, 8 transparent, then a 3-pixel tail: 27 pixels in
    // all.
    std::vector<Pixel> sources = mixed;
    sources.insert(sources.end(), 8, Pixel{10, 20, 30, 255});
    sources.insert(sources.end(), 8, Pixel{0, 0, 0, 0});
    sources.insert(sources.end(), mixed.begin() + 1, mixed.begin() + 4);
    const Pixel under = {200, 150, 100, 255};
    for (const SourceAlpha alpha : {SourceAlpha::PerPixel, SourceAlpha::Ignored}) {
        // Opacity 1 is the smallest that still blends, so it checks the general formula at its
        // lowest opacity.
        for (const int opacity : {255, 128, 1}) {
            SCOPED_TRACE(opacity);
            // row holds `under` in every pixel and image holds the sources. One blend over the
            // whole row must give exactly the pixel-by-pixel results gathered in expected.
            Bitmap row = Bitmap::Make(static_cast<int>(sources.size()), 1);
            Bitmap image = Bitmap::Make(row.width, 1);
            Pixel expected;
            for (std::size_t i = 0; i < sources.size(); ++i) {
                Bitmap alone = OnePixel(under);
                BlendImage(alone, {0, 0, 1, 1}, OnePixel(sources[i]),
                           static_cast<std::uint8_t>(opacity), alpha);
                expected.insert(expected.end(), alone.pixels.begin(), alone.pixels.end());
                std::copy(under.begin(), under.end(), row.pixels.begin() + i * 4);
                std::copy(sources[i].begin(), sources[i].end(), image.pixels.begin() + i * 4);
            }
            BlendImage(row, {0, 0, row.width, 1}, image, static_cast<std::uint8_t>(opacity), alpha);
            EXPECT_EQ(row.pixels, expected);
        }
    }
}

// An opaque image whose pixel (x, y) is (x, y, 7, 255); an opaque blend copies it.
Bitmap Numbered(int width, int height) {
    // The coordinates go into single bytes, so pictures are exact only up to 256 pixels wide or
    // high; the cases here use at most 4.
    Bitmap bitmap = Bitmap::Make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.Row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    }
    return bitmap;
}

// The source pixel each destination pixel shows, "x,y", or "-" where it stayed untouched.
std::vector<std::string> Picture(const Bitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.height; ++y) {
        std::string row;
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t* p = bitmap.Row(y) + x * 4;
            if (!row.empty()) row += ' ';
            // The picture relies on an untouched destination pixel having alpha 0. Every Numbered
            // pixel is opaque, so any pixel that was drawn shows its source coordinates.
            row += p[3] == 0 ? std::string("-") : std::to_string(p[0]) + "," + std::to_string(p[1]);
        }
        rows.push_back(row);
    }
    return rows;
}

// The pictures fit picking, for position p in the rectangle, source pixel floor((p + 0.5) * image
// size / rectangle size). For "halved", p 0 gives x 0.5 * 4 / 2 = 1 and y 0.5 * 3 / 1 = 1.5, so
// row 1. For "stretched and clipped", destination x 0 is p 2, and 2.5 * 2 / 4 = 1.25 picks pixel
// 1.
TEST(BlendImageTest, StretchesToTheRectangleAndClipsToTheDestination) {
    struct Case {
        const char* name;
        int imageWidth, imageHeight;
        ImageRect rect;
        int destinationWidth, destinationHeight;
        std::vector<std::string> picture;
    };
    const std::vector<Case> cases = {
        {"same size, placed", 2, 1, {1, 0, 2, 1}, 4, 1, {"- 0,0 1,0 -"}},
        {"doubled",
         2,
         2,
         {0, 0, 4, 4},
         4,
         4,
         {"0,0 0,0 1,0 1,0", "0,0 0,0 1,0 1,0", "0,1 0,1 1,1 1,1", "0,1 0,1 1,1 1,1"}},
        {"halved: the pixels nearest the centres", 4, 3, {0, 0, 2, 1}, 2, 1, {"1,1 3,1"}},
        {"one pixel over a strip", 1, 1, {0, 0, 3, 2}, 3, 2, {"0,0 0,0 0,0", "0,0 0,0 0,0"}},
        {"reaching out top-left", 3, 3, {-1, -1, 3, 3}, 2, 2, {"1,1 2,1", "1,2 2,2"}},
        {"stretched and clipped keeps the mapping", 2, 1, {-2, 0, 4, 1}, 2, 1, {"1,0 1,0"}},
        {"reaching out bottom-right", 2, 2, {1, 1, 2, 2}, 2, 2, {"- -", "- 0,0"}},
        {"wholly outside", 2, 2, {2, 0, 2, 2}, 2, 1, {"- -"}},
        {"empty rectangle", 2, 2, {0, 0, 0, 2}, 2, 1, {"- -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap destination = Bitmap::Make(c.destinationWidth, c.destinationHeight);
        // Opacity 255 over an all-zero destination. With the alpha argument left out, these opaque
        // sources are copied as they are.
        BlendImage(destination, c.rect, Numbered(c.imageWidth, c.imageHeight), 255);
        EXPECT_EQ(Picture(destination), c.picture);
    }
}

}  // namespace
