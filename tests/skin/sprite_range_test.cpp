// spriteRange: the bar sweeping back and forth over its background with the animation phase.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "skin/skin_sprite_range.h"

namespace {

using skin_testing::ControlDocument;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// Opaque blue and red in the 0xAARRGGBB form TestHost::Pixel returns, matching the RGB fills of
// bg.png and the bar images.
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kRed = 0xFFFF0000;

const ThemeArchive& Theme() {
    // Built once and shared by every test here. The 92-wide bar on the 372-wide background leaves
    // 372 - 92 = 280 pixels of travel, while wide.png, as wide as the background, leaves none.
    static const ThemeArchive theme({{"bg.png", SolidPng(372, 4, 0x0000FF)},
                                     {"bar.png", SolidPng(92, 4, 0xFF0000)},
                                     {"wide.png", SolidPng(372, 4, 0xFF0000)}});
    return theme;
}

TEST(SkinSpriteRangeTest, TheBarSweepsRightThenLeftThenAgain) {
    TestHost host(380, 10);
    const ControlDocument xml(R"(<spriteRange pt="4,2" imgBg="bg.png" imgBar="bar.png"/>)", Theme(),
                              host.text);
    skin::CSkinSpriteRange range;
    ASSERT_TRUE(xml.Load(range)) << range.LoadError();
    EXPECT_EQ(skin_testing::Describe(range.Rect()), "4,2 372x4");
    // The range is the background width less the bar width: 372 - 92 = 280.
    ASSERT_EQ(range.Range(), 280);
    host.Add(range);

    struct Case {
        int phase;
        int x;
    };
    // The position is a triangle wave with a period of twice the range, 560. Phase 296 is 16 past
    // the right end, so the bar sits at 280 - 16 = 264. Phase 552 is 8 short of 560, so it sits at
    // 8. Phase 840 is 560 + 280, so it is at the right end again.
    const Case cases[] = {{0, 0},     {8, 8},   {272, 272}, {280, 280}, {288, 272},
                          {296, 264}, {552, 8}, {560, 0},   {568, 8},   {840, 280}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(skin::SweepPosition(c.phase, 280), c.x);
        host.invalidated.clear();
        // Every case must report a change and damage exactly one rectangle. The list is cleared
        // first, so only this call's rectangles count.
        EXPECT_TRUE(range.SetPhase(c.phase));
        EXPECT_EQ(host.invalidated.size(), 1u);
        host.Paint();
        // Both corners of the 92 x 4 bar, its top-left and its last column on the bottom row (2 +
        // 3 = 5), are red, offset by pt 4,2.
        EXPECT_EQ(host.Pixel(4 + c.x, 2), kRed);
        EXPECT_EQ(host.Pixel(4 + c.x + 91, 5), kRed);
        // The columns just outside the bar show the background. They are skipped at either end,
        // where that column lies outside the background, which spans x 4 to 375.
        if (c.x > 0) {
            EXPECT_EQ(host.Pixel(4 + c.x - 1, 2), kBlue);
        }
        if (c.x < 280) {
            EXPECT_EQ(host.Pixel(4 + c.x + 92, 2), kBlue);
        }
    }
}

// The bar is as wide as the background, so the range is 0.
TEST(SkinSpriteRangeTest, ABarWithoutRoomStaysAtTheLeftAndIsNotRepainted) {
    TestHost host(380, 10);
    const ControlDocument xml(R"(<spriteRange imgBg="bg.png" imgBar="wide.png"/>)", Theme(),
                              host.text);
    skin::CSkinSpriteRange range;
    ASSERT_TRUE(xml.Load(range)) << range.LoadError();
    host.Add(range);
    // Painting before clearing keeps the damage from loading and adding out of the count.
    host.Paint();
    host.invalidated.clear();
    // With no travel, a new phase changes nothing: SetPhase returns false and invalidates nothing.
    EXPECT_FALSE(range.SetPhase(16));
    EXPECT_TRUE(host.invalidated.empty());
    EXPECT_EQ(skin::SweepPosition(16, 0), 0);
    EXPECT_EQ(skin::SweepPosition(16, -20), 0);
    // Without pt the control sits at 0,0, and the bar covers the whole background, columns 0 to
    // 371.
    EXPECT_EQ(host.Pixel(0, 0), kRed);
    EXPECT_EQ(host.Pixel(371, 3), kRed);
}

TEST(SkinSpriteRangeTest, RequiresBothImagesOnItsElement) {
    struct Case {
        const char* name;
        const char* xml;
        const char* error;
    };
    // The images must be on the element itself. A profile that supplies both still fails, and with
    // both missing the message names imgBg.
    const Case cases[] = {
        {"no bar", R"(<spriteRange imgBg="bg.png"/>)", "imgBar is missing"},
        {"no background", R"(<spriteRange imgBar="bar.png"/>)", "imgBg is missing"},
        {"images only in the profile",
         R"(<config><profiles><p imgBg="bg.png" imgBar="bar.png"/></profiles>
            <control><spriteRange profile="p"/></control></config>)",
         "imgBg is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(10, 10);
        const ControlDocument xml(c.xml, Theme(), host.text);
        skin::CSkinSpriteRange range;
        EXPECT_FALSE(xml.Load(range));
        EXPECT_NE(range.LoadError().find(c.error), std::string::npos) << range.LoadError();
    }
}

}  // namespace
