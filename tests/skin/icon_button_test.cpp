// The button with an icon beside its text: where icon and text go for each alignment, the icon
// of each state and the pressed shift.
#include "skin/icon_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_fixture.h"

namespace {

using skin::CSkinIconButtonText;
using skin_testing::ButtonFixture;
using skin_testing::FontElement;
using skin_testing::FourStateSheet;
using skin_testing::SheetPng;
using skin_testing::SheetSprite;

// Adds the state index to one base colour, so each of the four icon sprites gets its own colour
// and a pixel check can tell which state's icon was drawn.
std::uint32_t IconArgb(int state) { return 0xFF00AA00u + static_cast<std::uint32_t>(state); }

TEST(IconButtonTest, IconAndTextLayout) {
    std::vector<SheetSprite> icons;
    // One 16 x 16 icon per button state, indexed 0 to 3. The checks expect index 0 when the button
    // is at rest and index 2 while it is held down.
    for (int i = 0; i < 4; ++i) icons.push_back({16, 16, IconArgb(i)});
    const std::string iconSheet = SheetPng({icons});
    struct Case {
        const char* name;
        const char* attributes;
        int width;
        bool pressed;
        // Relative to the control's top-left corner.
        int iconLeft;
        int iconRight;
        int iconTop;
        int textX;
        int clipLeft;
        int clipRight;
        int textY;
    };
    // 10 characters of 6 pixels: text 60 wide, 12 high; the control is 30 high.
    const Case cases[] = {
        // e = max((120 - 4 - 60 - 16) / 2, 4) = 20.
        {"icon right of the text", "", 120, false, 84, 100, 7, 20, 20, 80, 8},
        {"pressed: both one pixel right and down", "", 120, true, 85, 101, 8, 21, 21, 81, 9},
        {"text right of the icon", R"(textAlign="right")", 120, false, 20, 36, 7, 40, 40, 100, 8},
        // e = max((60 - 4 - 60 - 16) / 2, 4) = 4: the text centred in [4, 36) overflows it.
        {"narrow: the margin holds", "", 60, false, 40, 56, 7, 4 - 14, 4, 36, 8},
        {"iconAlign: both over the whole width", R"(iconAlign="left")", 120, false, 0, 120, 7, 30,
         0, 120, 8},
        // e = (120 - 4 - 0 - 16) / 2 = 50.
        {"ignoreText: the icon alone", R"(ignoreText="true")", 120, false, 54, 70, 7, 0, 0, 0, 0},
    };
    // Each case builds a fresh fixture and button, so a press in one case does not carry into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"four.png", FourStateSheet(2, 2)}, {"icons.png", iconSheet}}, 160,
                              60);
        CSkinIconButtonText button;
        const std::string xml =
            R"(<buttonicontext pt="10,10" size=")" + std::to_string(c.width) +
            R"(,30" texture="four.png" textureIcon="icons.png" iconBorder="4" text="ABCDEFGHIJ" )" +
            c.attributes + ">" + FontElement("fontD", "1,2,3") + "</buttonicontext>";
        // The control sits at (10, 10) on the host, so every expected offset below has 10 added.
        ASSERT_TRUE(fixture.Load(button, xml)) << button.LoadError();
        // The mouse is pressed at (12, 12), just inside the control, and never released, so the
        // paint shows the pressed state.
        if (c.pressed) fixture.host.MouseDown(12, 12);
        fixture.host.Paint();

        const std::uint32_t icon = IconArgb(c.pressed ? 2 : 0);
        const int top = 10 + c.iconTop;
        // The icon's four edges are checked. Its first and last columns hold the icon colour and
        // the columns just outside do not. Rows top through top + 15 hold it and the row above
        // does not. This pins the sprite at exactly 16 x 16 at its expected place.
        EXPECT_NE(fixture.host.Pixel(10 + c.iconLeft - 1, top), icon);
        EXPECT_EQ(fixture.host.Pixel(10 + c.iconLeft, top), icon);
        EXPECT_EQ(fixture.host.Pixel(10 + c.iconRight - 1, top), icon);
        EXPECT_NE(fixture.host.Pixel(10 + c.iconRight, top), icon);
        EXPECT_EQ(fixture.host.Pixel(10 + c.iconLeft, top + 15), icon);
        EXPECT_NE(fixture.host.Pixel(10 + c.iconLeft, top + 16), icon);
        EXPECT_NE(fixture.host.Pixel(10 + c.iconLeft, top - 1), icon);

        // A right clip of 0 marks the icon-only case. There, with ignoreText, no text may be drawn
        // at all.
        if (c.clipRight == 0) {
            EXPECT_TRUE(fixture.host.text.drawn.empty());
            continue;
        }
        ASSERT_EQ(fixture.host.text.drawn.size(), 1u);
        const auto& text = fixture.host.text.drawn[0];
        // In the narrow case, textX = 4 + (32 - 60) / 2 = -10. The text is centred in a 32-pixel
        // slot, so it starts left of its clip, and the clip keeps [4, 36).
        EXPECT_EQ(text.x, 10 + c.textX);
        EXPECT_EQ(text.y, 10 + c.textY);
        EXPECT_EQ(text.clip.x, 10 + c.clipLeft);
        EXPECT_EQ(text.clip.x + text.clip.width, 10 + c.clipRight);
    }
}

}  // namespace
