// Cutting sprite sheets: 4-connected pieces of foreground, numbered in raster order of their
// first pixel, each in its own bounding box.
#include "skin/sprites.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "skin/bitmap.h"

namespace {

using skin::Bitmap;
using Art = std::vector<std::string>;

// Each character is one pixel: '.' the sheet's background, ' ' transparent (0), and any other
// character a colour of its own.
std::uint32_t ColourOf(char c) {
    if (c == ' ') return 0;
    if (c == '.') return 0xFF102030;
    return 0xFF000000u | static_cast<std::uint8_t>(c) * 0x010101u;
}

Bitmap Draw(const Art& art) {
    Bitmap bitmap = Bitmap::Make(static_cast<int>(art[0].size()), static_cast<int>(art.size()));
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint32_t value = ColourOf(art[y][x]);
            for (int k = 0; k < 4; ++k) bitmap.Row(y)[x * 4 + k] = std::uint8_t(value >> (8 * k));
        }
    }
    return bitmap;
}

std::vector<Bitmap> Slice(const Bitmap& sheet) {
    std::vector<Bitmap> sprites;
    std::string error;
    EXPECT_TRUE(skin::SliceSprites(sheet, sprites, &error)) << error;
    return sprites;
}

TEST(SliceSpritesTest, CutsFourConnectedPiecesInRasterOrder) {
    struct Case {
        const char* name;
        Art sheet;
        std::vector<Art> sprites;
    };
    const std::vector<Case> cases = {
        {"touching only diagonally: two sprites", {"...", ".#.", "..#"}, {{"#"}, {"#"}}},
        {"two bars joined at the bottom: one sprite",
         {".....", ".#.#.", ".#.#.", ".###."},
         {{"# #", "# #", "###"}}},
        {"numbered by the first pixel, top-most then left-most",
         {"......", "....#.", ".#..#.", ".#...."},
         {{"#", "#"}, {"#", "#"}}},
        // The labels 0 and 1 merge, so the third piece becomes sprite 1, not 2.
        {"merged labels leave no gap in the numbering",
         {".......", ".a.b.c.", ".abb.c."},
         {{"a b", "abb"}, {"c", "c"}}},
        // a and c (labels 0 and 2) merge in the last row; b (label 1) still comes second.
        {"a merged piece keeps the place of its first pixel",
         {".......", ".a.b.c.", ".a...c.", ".aaaaa."},
         {{"a   c", "a   c", "aaaaa"}, {"b"}}},
        {"another piece inside the box stays transparent",
         {".....", ".#...", ".#.+.", ".#...", ".##*."},
         {{"#  ", "#  ", "#  ", "##*"}, {"+"}}},
        {"a sheet of background only", {"........"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bitmap> sprites = Slice(Draw(c.sheet));
        ASSERT_EQ(sprites.size(), c.sprites.size());
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            EXPECT_EQ(sprites[i], Draw(c.sprites[i])) << "sprite " << i;
        }
    }
}

TEST(SliceSpritesTest, BackgroundIsTheExactValueOfTheTopLeftPixel) {
    Bitmap sheet = Bitmap::Make(3, 1);  // all transparent black
    sheet.Row(0)[2 * 4 + 3] = 1;        // differs only in alpha
    const std::vector<Bitmap> sprites = Slice(sheet);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].width, 1);
    EXPECT_EQ(sprites[0].pixels, (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(SliceSpritesTest, RefusesASheetNeedingMoreLabelsThanItHas) {
    // Separate dots: one label each. A comb's teeth each take a label during the scan although
    // the bar below joins them into one sprite.
    auto dots = [](int count) {
        std::string row;
        for (int i = 0; i < count; ++i) row += ".#";
        return Art{row + "."};
    };
    auto comb = [&](int teeth) {
        Art art = dots(teeth);
        art.push_back("." + std::string(art[0].size() - 2, '#') + ".");
        return art;
    };
    struct Case {
        const char* name;
        Art sheet;
        bool sliced;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"254 dots", dots(254), true, 254},
        {"255 dots", dots(255), false, 0},
        {"comb of 254 teeth", comb(254), true, 1},
        {"comb of 255 teeth", comb(255), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bitmap> sprites(3);  // what a failure must leave alone
        std::string error;
        EXPECT_EQ(skin::SliceSprites(Draw(c.sheet), sprites, &error), c.sliced);
        if (c.sliced) {
            EXPECT_EQ(sprites.size(), c.count);
        } else {
            EXPECT_EQ(sprites.size(), 3u);
            EXPECT_NE(error.find("more than 254"), std::string::npos) << error;
        }
    }
}

}  // namespace
