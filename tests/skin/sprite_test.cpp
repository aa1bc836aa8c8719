// sprite: its image with the mask's alpha; and, for every image control, clicks that fall through
// to the dialog.
#include <gtest/gtest.h>

#include <memory>

#include "control_fixture.h"
#include "skin/skin_progress.h"
#include "skin/skin_sprite.h"
#include "skin/skin_sprite_range.h"
#include "skin/skin_text.h"

namespace {

using skin_testing::ControlDocument;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// dot.png and its mask are both 2 x 1. star.png is 6 x 3 against a 2 x 1 mask, which gives the
// size mismatch case. bg.png and bar.png serve the progress and spriteRange controls in the press
// test.
const ThemeArchive& Theme() {
    // The mask's blue byte is the alpha: its left half is opaque, its right half half covered.
    static const ThemeArchive theme(
        {{"star.png", SolidPng(6, 3, 0xFF0000)},
         {"star_a.png", testing_support::EncodeRgbaPng(2, 1, {255, 255, 255, 255, 0, 0, 128, 255})},
         {"dot.png", SolidPng(2, 1, 0xFF0000)},
         {"dot_a.png", testing_support::EncodeRgbaPng(2, 1, {255, 255, 255, 255, 0, 0, 128, 255})},
         {"bg.png", SolidPng(20, 4, 0x0000FF)},
         {"bar.png", SolidPng(8, 4, 0xFF0000)}});
    return theme;
}

TEST(SkinSpriteTest, DrawsItsImageWithTheMasksAlphaAtTheImagesSize) {
    TestHost host(10, 10);
    const ControlDocument xml(R"(<sprite pt="3,4" size="9,9" img="dot.png" img_a="dot_a.png"/>)",
                              Theme(), host.text);
    skin::CSkinSprite sprite;
    ASSERT_TRUE(xml.Load(sprite)) << sprite.LoadError();
    // The rectangle takes the image's 2 x 1 size, not the size attribute of 9,9.
    EXPECT_EQ(skin_testing::Describe(sprite.Rect()), "3,4 2x1");
    host.Add(sprite);
    host.Paint();
    // The mask's left pixel is fully opaque, so the red is copied unchanged.
    EXPECT_EQ(host.Pixel(3, 4), 0xFFFF0000u);
    // (255 * 128 + 255) >> 8 = 128 over the transparent frame.
    const std::uint32_t half = host.Pixel(4, 4);
    // The result is premultiplied: alpha 128, red close to 128 (EXPECT_NEAR allows one step of
    // rounding), and no green or blue.
    EXPECT_EQ(half >> 24, 128u);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(half & 0xFFFF, 0u);
    // The column just right of the 2-pixel-wide sprite stays transparent, showing the size
    // attribute is not used.
    EXPECT_EQ(host.Pixel(5, 4), 0u);
}

TEST(SkinSpriteTest, RequiresItsImageOnItsElement) {
    struct Case {
        const char* name;
        const char* xml;
        const char* error;
    };
    // A theme image that is absent is named in quotes. A mask that differs in size from the image
    // is reported as a mask error. As with spriteRange, an image given only through the profile
    // counts as missing.
    const Case cases[] = {
        {"no image", R"(<sprite pt="1,1"/>)", "img is missing"},
        {"image not in the theme", R"(<sprite img="none.png"/>)", "\"none.png\""},
        {"mask of another size", R"(<sprite img="star.png" img_a="star_a.png"/>)", "mask"},
        {"image only in the profile",
         R"(<config><profiles><p img="dot.png"/></profiles>
            <control><sprite profile="p"/></control></config>)",
         "img is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(10, 10);
        const ControlDocument xml(c.xml, Theme(), host.text);
        skin::CSkinSprite sprite;
        EXPECT_FALSE(xml.Load(sprite));
        EXPECT_NE(sprite.LoadError().find(c.error), std::string::npos) << sprite.LoadError();
    }
}

// Like the dialog's static pictures and labels, none of these takes the pointer: a press on one
// starts a drag of the dialog.
TEST(SkinImageControlsTest, PressesFallThroughToTheDialog) {
    struct Case {
        const char* xml;
        std::unique_ptr<skin::SkinControl> control;
    };
    // unique_ptr lets one array hold the different control types. The progress case uses bg.png
    // for both images.
    Case cases[] = {
        {R"(<sprite pt="2,2" img="dot.png"/>)", std::make_unique<skin::CSkinSprite>()},
        {R"(<progress pt="2,2" imgBg="bg.png" imgBar="bg.png"/>)",
         std::make_unique<skin::CSkinProgress>()},
        {R"(<spriteRange pt="2,2" imgBg="bg.png" imgBar="bar.png"/>)",
         std::make_unique<skin::CSkinSpriteRange>()},
        {R"(<text pt="2,2" size="20,10" text="label"/>)", std::make_unique<skin::CSkinText>()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Each case gets a fresh host, so backgroundDowns starts at 0. The press lands on each
        // control's own top-left pixel.
        TestHost host(30, 20);
        const ControlDocument xml(c.xml, Theme(), host.text);
        ASSERT_TRUE(xml.Load(*c.control));
        host.Add(*c.control);
        host.MouseDown(2, 2);
        // MouseDown counts a background press only when ControlAt finds no control. Together these
        // two checks show that the control's HitTest refuses a point inside its own rectangle.
        EXPECT_EQ(host.backgroundDowns, 1);
        EXPECT_EQ(host.ControlAt(2, 2), nullptr);
    }
}

}  // namespace
