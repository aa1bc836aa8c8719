// Image attributes: the file from the theme archive (language folder first), its mask, and the
// causes named when something is missing or broken.
#include "skin/skin_image.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "skin/bitmap.h"
#include "skin/sprites.h"
#include "support/png_writer.h"
#include "theme_archive.h"

namespace {

using skin::Bitmap;
using testing_support::EncodeRgbaPng;
using Pixels = std::vector<std::uint8_t>;
using skin_testing::ThemeArchive;

// A one-pixel opaque PNG of grey level `level`; decoded it reads (level, level, level, 255).
std::string GreyPixel(std::uint8_t level) {
    return EncodeRgbaPng(1, 1, {level, level, level, 255});
}

// The returned node points into document, so the caller's document must outlive it.
pugi::xml_node Element(pugi::xml_document& document, const char* xml) {
    EXPECT_TRUE(document.load_string(xml));
    return document.first_child();
}

// Each case loads attribute img into a one-pixel target preset to level 99, with error preset to
// "stale". A member under the language prefix wins, otherwise the bare name is used. A member
// present only in another language's folder is not found, and the error names both paths tried. An
// absent or empty attribute fails with an empty error, and every failure leaves the target's pixel
// as it was.
TEST(LoadSkinImageTest, PrefersTheLanguageMemberThenTheBareName) {
    const ThemeArchive theme({{"en\\buttons\\x.png", GreyPixel(10)},
                              {"buttons\\x.png", GreyPixel(20)},
                              {"de\\only.png", GreyPixel(30)}});
    struct Case {
        const char* name;
        const char* xml;
        const char* prefix;
        bool loaded;
        std::uint8_t level;  // of the loaded image; 99: the target kept its old pixel
        const char* error;   // part of the error; "" for none
    };
    const std::vector<Case> cases = {
        {"language member", R"(<b img="buttons\x.png"/>)", "en\\", true, 10, ""},
        {"another language: bare name", R"(<b img="buttons\x.png"/>)", "fr\\", true, 20, ""},
        {"no language", R"(<b img="buttons\x.png"/>)", "", true, 20, ""},
        {"only another language has it", R"(<b img="only.png"/>)", "en\\", false, 99,
         R"(image "only.png" is not in the theme archive (nor as "en\only.png"))"},
        {"attribute absent", R"(<b other="buttons\x.png"/>)", "en\\", false, 99, ""},
        {"attribute empty", R"(<b img=""/>)", "en\\", false, 99, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document document;
        Bitmap target = Bitmap::Make(1, 1);
        target.pixels = {99, 99, 99, 255};
        // Non-empty, so the test sees that both a success and an absent attribute clear it.
        std::string error = "stale";
        EXPECT_EQ(skin::LoadSkinImage("img", Element(document, c.xml), target,
                                      theme.Source(c.prefix), &error),
                  c.loaded);
        // A grey level reads the same in any byte order, so one comparison covers both loaded and
        // untouched targets.
        EXPECT_EQ(target.pixels, (Pixels{c.level, c.level, c.level, 255}));
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(LoadSkinImageTest, MaskGivesTheImageItsAlpha) {
    // Image: two opaque pixels. Mask: blue 128 opaque, and blue 200 at alpha 128, which the
    // mask's own premultiplication turns into (128 * 200 + 255) >> 8 = 100.
    const std::string image = EncodeRgbaPng(2, 1, {50, 100, 200, 255, 255, 255, 255, 255});
    // The mask's blue channel, premultiplied by the mask's own alpha, becomes the image's alpha,
    // and the image's colours are scaled by it.
    const std::string mask = EncodeRgbaPng(2, 1, {0, 0, 128, 255, 9, 9, 200, 128});
    const ThemeArchive theme({{"img.png", image},
                              {"mask.png", mask},
                              {"small.png", GreyPixel(1)},
                              {"broken.png", image.substr(0, image.size() - 30)}});
    // Decoded bytes are blue first: RGBA 50,100,200 reads 200,100,50. A mask failure still leaves
    // the image loaded, only unmasked.
    const Pixels unmasked = {200, 100, 50, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        const char* xml;
        bool loaded;
        Pixels pixels;
        const char* error;
    };
    const std::vector<Case> cases = {
        // (m * c + 255) >> 8: 128 -> (100, 50, 25); 100 -> (100, 100, 100)
        {"applied",
         R"(<b texture="img.png" texture_a="mask.png"/>)",
         true,
         {100, 50, 25, 128, 100, 100, 100, 100},
         ""},
        {"missing", R"(<b texture="img.png" texture_a="gone.png"/>)", false, unmasked,
         R"(mask "gone.png" is not in the theme archive)"},
        {"other size", R"(<b texture="img.png" texture_a="small.png"/>)", false, unmasked,
         R"(mask "small.png" is 1x1 pixels but image "img.png" is 2x1)"},
        {"damaged", R"(<b texture="img.png" texture_a="broken.png"/>)", false, unmasked,
         R"(mask "broken.png": PNG: )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pugi::xml_document document;
        Bitmap target;
        std::string error;
        EXPECT_EQ(skin::LoadSkinImage("texture", Element(document, c.xml), target,
                                      theme.Source("en\\"), &error),
                  c.loaded);
        // Failing cases are compared with unmasked too, so the target holds the image even when
        // the load returns false.
        EXPECT_EQ(target.pixels, c.pixels);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(LoadSkinImageTest, UndecodableImageLeavesTheTargetAndSaysWhy) {
    // Bytes that do not start with the PNG signature; the error names the file and the missing
    // signature.
    const ThemeArchive theme({{"picture.bmp", std::string("BM\x3a\0\0\0", 6)}});
    pugi::xml_document document;
    Bitmap target = Bitmap::Make(3, 2);
    std::string error;
    EXPECT_FALSE(skin::LoadSkinImage("img", Element(document, R"(<s img="picture.bmp"/>)"), target,
                                     theme.Source(""), &error));
    // A failed decode leaves the 3x2 target as it was.
    EXPECT_EQ(target, Bitmap::Make(3, 2));
    EXPECT_EQ(error, R"(image "picture.bmp": not a PNG image (no PNG signature))");
}

// A check-box sheet as themes ship it: 15x128 pixels, eight 13x13 boxes with soft corners on a
// transparent background, one per state, 16 rows apart. It goes the whole way: archive, language
// folder, PNG, premultiplication, slicing.
TEST(LoadSkinImageTest, CheckBoxSheetFromTheArchiveSlicesIntoItsEightStates) {
    const int width = 15;
    const int height = 128;
    // Zero everywhere means fully transparent, so only the boxes are opaque.
    Pixels rgba(width * height * 4, 0);
    for (int state = 0; state < 8; ++state) {
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 13; ++x) {
                const bool corner = (x == 0 || x == 12) && (y == 0 || y == 12);
                // Box s occupies rows 16s to 16s + 12 and columns 1 to 13; e.g. state 2, x 0, y 0
                // is byte (32 * 15 + 1) * 4 = 1924.
                std::uint8_t* p = &rgba[((state * 16 + y) * width + x + 1) * 4];
                p[0] = static_cast<std::uint8_t>(30 * state);  // red tells the states apart
                p[1] = 200;
                p[2] = 100;
                // Corners at alpha 64 check that premultiplication carries through to the slices.
                p[3] = corner ? 64 : 255;
            }
        }
    }
    const ThemeArchive theme({{"de\\check\\box.png", EncodeRgbaPng(width, height, rgba)}});
    pugi::xml_document document;
    Bitmap sheet;
    std::string error;
    ASSERT_TRUE(skin::LoadSkinImage("texture",
                                    Element(document, R"(<checkbox texture="check\box.png"/>)"),
                                    sheet, theme.Source("de\\"), &error))
        << error;
    std::vector<Bitmap> sprites;
    // Slicing must give eight 13x13 pictures, one per state, with the transparent margins trimmed.
    ASSERT_TRUE(skin::SliceSprites(sheet, sprites, &error)) << error;
    ASSERT_EQ(sprites.size(), 8u);
    for (int state = 0; state < 8; ++state) {
        SCOPED_TRACE(state);
        const Bitmap& sprite = sprites[state];
        ASSERT_EQ(sprite.width, 13);
        ASSERT_EQ(sprite.height, 13);
        // Byte 2 is red; the centre is opaque, so 30 * state stays unchanged.
        EXPECT_EQ(sprite.Row(6)[6 * 4 + 2], 30 * state);
        // The corner kept its premultiplied colour: (64 * 200 + 255) >> 8 = 50.
        EXPECT_EQ((Pixels{sprite.pixels.begin(), sprite.pixels.begin() + 4}),
                  (Pixels{25, 50, static_cast<std::uint8_t>((64 * 30 * state + 255) >> 8), 64}));
    }
}

}  // namespace
