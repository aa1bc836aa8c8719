// Faces by name through fontconfig and lines rasterised with them, on the DejaVu fonts that
// scripts/setup installs (fonts-dejavu-core).
#include "platform/ui/font_raster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::CoverageMask;
using platform::FontRequest;
using platform::RasterFont;

// The family every test requests; OpenFont treats a substitute for it as a missing font.
constexpr const char* kFamily = "DejaVu Sans";

// Fails the test with the error text when Open returns null. For kFamily a substituted face fails
// too, since sizes measured on another face would not test this one.
std::unique_ptr<RasterFont> OpenFont(FontRequest request) {
    std::string error;
    auto font = RasterFont::Open(request, error);
    EXPECT_NE(font, nullptr) << error;
    if (font != nullptr && request.family == kFamily) {
        EXPECT_FALSE(font->Substituted())
            << kFamily << " is not installed (scripts/setup installs fonts-dejavu-core); got "
            << font->Family();
    }
    return font;
}

CoverageMask Rasterise(const RasterFont& font, const std::string& text) {
    CoverageMask mask;
    std::string error;
    EXPECT_TRUE(font.Rasterise(text, mask, error)) << error;
    return mask;
}

// Rows are stride bytes apart; y is widened to size_t before the multiply, so large masks do not
// overflow int.
int Coverage(const CoverageMask& mask, int x, int y) {
    return mask.coverage[static_cast<std::size_t>(y) * mask.stride + x];
}

// Rows of the mask in which at least `share` of the columns are covered at least half.
int FullRows(const CoverageMask& mask, double share) {
    // With share 0.95 on a 40-column mask, a row counts only when 38 of its columns reach coverage
    // 128 or more.
    int rows = 0;
    for (int y = 0; y < mask.height; ++y) {
        int covered = 0;
        for (int x = 0; x < mask.width; ++x) covered += Coverage(mask, x, y) >= 128;
        rows += covered >= share * mask.width;
    }
    return rows;
}

// For each height, both the reported height and the height of the rasterised mask equal the
// requested value.
TEST(RasterFontTest, APositiveHeightIsTheCellHeight) {
    for (int height : {8, 11, 13, 15, 16, 22, 29, 36}) {
        SCOPED_TRACE(height);
        auto font = OpenFont({kFamily, height});
        // OpenFont has already reported the failure; skipping avoids dereferencing null.
        if (font == nullptr) continue;
        EXPECT_EQ(font->Height(), height);
        EXPECT_EQ(Rasterise(*font, "Hg").height, height);
    }
}

// -20 asks for a 20-pixel em and 20 for a 20-pixel cell, so the em request yields the larger face.
TEST(RasterFontTest, ANegativeHeightIsTheEmSize) {
    auto em = OpenFont({kFamily, -20});
    auto cell = OpenFont({kFamily, 20});
    ASSERT_NE(em, nullptr);
    ASSERT_NE(cell, nullptr);
    // The cell holds the em plus the face's room above and below it.
    EXPECT_GT(em->Height(), 20);
    EXPECT_GT(em->Width("Hello"), cell->Width("Hello"));
}

TEST(RasterFontTest, WidthsGrowWithTheTextAndTheWeight) {
    auto regular = OpenFont({kFamily, 16, 400});
    auto bold = OpenFont({kFamily, 16, 700});
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    // The empty string is zero wide.
    EXPECT_EQ(regular->Width(""), 0);
    EXPECT_GT(regular->Width("a"), 0);
    EXPECT_LT(regular->Width("Launch"), regular->Width("Launcher"));
    EXPECT_LT(regular->Width("Install the game"), bold->Width("Install the game"));
    // UTF-8 is read as characters: "é" is as wide as "e", not as two replacement glyphs.
    EXPECT_EQ(regular->Width("\xC3\xA9"), regular->Width("e"));
}

// The mask has the line's width and the cell's height, rows padded to a multiple of four bytes,
// and both fully and partly covered pixels.
TEST(RasterFontTest, TheMaskIsTheLineAntiAliased) {
    auto font = OpenFont({kFamily, 20});
    ASSERT_NE(font, nullptr);
    const CoverageMask mask = Rasterise(*font, "Wave");
    EXPECT_EQ(mask.width, font->Width("Wave"));
    EXPECT_EQ(mask.height, 20);
    EXPECT_EQ(mask.stride % 4, 0);
    EXPECT_GE(mask.stride, mask.width);
    int full = 0;
    int partial = 0;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const int c = Coverage(mask, x, y);
            full += c == 255;
            partial += c > 0 && c < 255;
        }
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0) << "diagonal strokes must have anti-aliased edges";

    // Empty text gives zero width and no coverage bytes.
    const CoverageMask empty = Rasterise(*font, "");
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.coverage.empty());
}

TEST(RasterFontTest, UnderlineAndItalicChangeTheGlyphs) {
    auto plain = OpenFont({kFamily, 20});
    auto underlined = OpenFont({kFamily, 20, 0, false, true});
    auto italic = OpenFont({kFamily, 20, 0, true, false});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(underlined, nullptr);
    ASSERT_NE(italic, nullptr);
    // The gaps inside and between the letters of plain "nnnn" leave every row below 95%, while an
    // underline crosses the whole line and fills at least one row.
    EXPECT_EQ(FullRows(Rasterise(*plain, "nnnn"), 0.95), 0);
    EXPECT_GE(FullRows(Rasterise(*underlined, "nnnn"), 0.95), 1);

    // An upright "l" covers the same columns at its top and bottom; a slanted one leans right.
    auto columnCentre = [](const CoverageMask& mask, int y) {
        long sum = 0;
        long weight = 0;
        for (int x = 0; x < mask.width; ++x) {
            sum += static_cast<long>(x) * Coverage(mask, x, y);
            weight += Coverage(mask, x, y);
        }
        return weight > 0 ? static_cast<double>(sum) / weight : -1.0;
    };
    const CoverageMask upright = Rasterise(*plain, "l");
    const CoverageMask slanted = Rasterise(*italic, "l");
    // Rows 5 and 14 of a 20-pixel cell lie within the stem of "l".
    EXPECT_NEAR(columnCentre(upright, 5), columnCentre(upright, 14), 0.5);
    // In the italic face the upper row's centre must lie more than one pixel right of the lower
    // row's.
    EXPECT_GT(columnCentre(slanted, 5), columnCentre(slanted, 14) + 1.0);
}

// Open still succeeds: it falls back to a face, marks it substituted and reports which family and
// file it used.
TEST(RasterFontTest, AnUnknownFamilyFallsBackToTheDefaultFace) {
    std::string error;
    auto font = RasterFont::Open({"No Such Face 7f3a", 16}, error);
    ASSERT_NE(font, nullptr) << error;
    EXPECT_TRUE(font->Substituted());
    EXPECT_FALSE(font->Family().empty());
    EXPECT_FALSE(font->File().empty());
    EXPECT_EQ(font->Height(), 16);
    EXPECT_GT(font->Width("text"), 0);
}

// Zero and 100000 of either sign are refused with no face and an error that mentions the font
// height.
TEST(RasterFontTest, UnusableHeightsAreRefusedWithTheCause) {
    for (int height : {0, 100000, -100000}) {
        SCOPED_TRACE(height);
        std::string error;
        EXPECT_EQ(RasterFont::Open({kFamily, height}, error), nullptr);
        EXPECT_NE(error.find("font height"), std::string::npos) << error;
    }
}

TEST(RasterFontTest, LinesAreShapedWithHarfBuzz) {
    // Fails when the linked SDL2_ttf reports no HarfBuzz support.
    EXPECT_TRUE(platform::TextShapingAvailable())
        << "SDL2_ttf was built without HarfBuzz: text is laid out glyph by glyph";
}

}  // namespace
