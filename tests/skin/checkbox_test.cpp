// The check box: its width from its text (the pointer right of it reaches what lies below), the
// box sprite and text font of each state, and clicks that report without toggling.
#include "skin/checkbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_fixture.h"

namespace {

using skin::CSkinCheckBox;
using skin_testing::ButtonFixture;
using skin_testing::FontElement;
using skin_testing::SheetPng;
using skin_testing::SheetSprite;

// Colour of box sprite i: normal, normal checked, pressed, pressed checked, hover, hover
// checked, disabled, disabled checked.
std::uint32_t BoxArgb(int i) { return 0xFF102030u + static_cast<std::uint32_t>(i) * 0x00100000u; }

// Eight 15 x 14 sprites stacked: the sheet is 15 pixels wide.
std::string BoxSheet(int count = 8) {
    std::vector<std::vector<SheetSprite>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({{15, 14, BoxArgb(i)}});
    return SheetPng(rows);
}

const std::string kFonts = FontElement("fontN", "1,0,0") + FontElement("fontH", "2,0,0") +
                           FontElement("fontP", "3,0,0") + FontElement("fontD", "4,0,0");

std::string CheckBoxXml(const std::string& attributes, const std::string& fonts = kFonts) {
    return R"(<checkbox pt="10,10" size="250,20" func="checkbox_icon_desktop" texture="box.png" )" +
           attributes + ">" + fonts + "</checkbox>";
}

TEST(CheckBoxTest, WidthFollowsTheText) {
    struct Case {
        const char* name;
        const char* attributes;
        const char* setText;  // null: keep the loaded text
        int width;
    };
    const Case cases[] = {
        // "Desktop": 7 characters of 6 pixels; 42 + sheet 15 + offset 0 + 3.
        {"Desktop in a 250-pixel slot", R"(text="Desktop")", nullptr, 60},
        {"offset x counts", R"(text="Desktop" offset="4,0")", nullptr, 64},
        {"no text: the whole slot", "", nullptr, 250},
        {"a text wider than the slot", R"(text="Desktop")",
         "Shortcuts on the desktop and in the menu too, please", 250},
        {"set text again", R"(text="Desktop")", "Menu", 42},
        {"set empty text", R"(text="Desktop")", "", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"box.png", BoxSheet()}}, 300, 40);
        CSkinCheckBox checkbox;
        ASSERT_TRUE(fixture.Load(checkbox, CheckBoxXml(c.attributes))) << checkbox.LoadError();
        if (c.setText != nullptr) checkbox.SetText(c.setText);
        EXPECT_EQ(checkbox.Rect().width, c.width);
        EXPECT_EQ(checkbox.Rect().height, 20);

        // The last pixel column of the box takes a click; the one right of it passes it on.
        const int right = 10 + c.width;
        fixture.Click(right - 1, 20);
        ASSERT_EQ(fixture.host.commands.size(), 1u);
        EXPECT_EQ(fixture.host.commands[0].id, 12393);
        EXPECT_FALSE(checkbox.IsChecked());
        if (right < 300) {
            fixture.Click(right, 20);
            EXPECT_EQ(fixture.host.backgroundDowns, 1);
            EXPECT_EQ(fixture.host.commands.size(), 1u);
        }
    }
}

TEST(CheckBoxTest, SpriteAndTextFontOfEachState) {
    struct Case {
        const char* name;
        int state;  // 0 normal, 1 hover, 2 pressed, 3 disabled
        bool checked;
        int sprite;
        skin::ColorRef textColor;  // fontN 1, fontH 2, fontP 3, fontD 4
    };
    const Case cases[] = {
        {"normal", 0, false, 0, 4},   {"normal checked", 0, true, 1, 3},
        {"pressed", 2, false, 2, 2},  {"pressed checked", 2, true, 3, 2},
        {"hover", 1, false, 4, 3},    {"hover checked", 1, true, 5, 3},
        {"disabled", 3, false, 6, 4}, {"disabled checked", 3, true, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"box.png", BoxSheet()}}, 300, 40);
        CSkinCheckBox checkbox;
        ASSERT_TRUE(fixture.Load(checkbox, CheckBoxXml(R"(text="Desktop")")));
        checkbox.SetChecked(c.checked);
        if (c.state == 1) fixture.host.MouseMove(40, 20);
        if (c.state == 2) fixture.host.MouseDown(40, 20);
        if (c.state == 3) checkbox.SetEnabled(false);
        fixture.host.text.drawn.clear();
        fixture.host.Paint();
        // The 15 x 14 box at the left, centred in the height 20: rows 13 .. 26.
        EXPECT_EQ(fixture.host.Pixel(10, 13), BoxArgb(c.sprite));
        EXPECT_EQ(fixture.host.Pixel(24, 26), BoxArgb(c.sprite));
        EXPECT_EQ(fixture.host.Pixel(10, 12), 0u);
        EXPECT_EQ(fixture.host.Pixel(10, 27), 0u);
        ASSERT_EQ(fixture.host.text.drawn.size(), 1u);
        const auto& text = fixture.host.text.drawn[0];
        EXPECT_EQ(text.color, c.textColor);
        // Right of the box + 3, centred (20 - 12) / 2 and moved up by the default offset; all
        // of the text fits.
        EXPECT_EQ(text.x, 10 + 15 + 3);
        EXPECT_EQ(text.y, 10 + 4 - 1);
        EXPECT_EQ(text.clip.x + text.clip.width, 10 + 60);
    }
}

TEST(CheckBoxTest, AClickReportsWithoutToggling) {
    ButtonFixture fixture({{"box.png", BoxSheet()}}, 300, 40);
    CSkinCheckBox checkbox;
    ASSERT_TRUE(fixture.Load(checkbox, CheckBoxXml(R"(text="Desktop" checked="true")")));
    EXPECT_TRUE(checkbox.IsChecked());
    fixture.Click(20, 20);
    EXPECT_EQ(fixture.host.commands.size(), 1u);
    EXPECT_TRUE(checkbox.IsChecked());
    skin::ISkinCheckBox& controller = checkbox;
    controller.SetChecked(false);
    fixture.host.MouseMove(200, 30);
    fixture.host.Paint();
    EXPECT_EQ(fixture.host.Pixel(10, 13), BoxArgb(0));
}

TEST(CheckBoxTest, LoadNeedsEightSpritesAndASize) {
    struct Case {
        const char* name;
        std::string xml;
        std::string profile;
        bool loaded;
        const char* error;
    };
    const Case cases[] = {
        {"size from the profile",
         R"(<checkbox profile="p" texture="box.png">)" + kFonts + "</checkbox>",
         R"(<p size="100,20"/>)", true, ""},
        {"texture from the profile",
         R"(<checkbox profile="p" size="100,20">)" + kFonts + "</checkbox>",
         R"(<p texture="box.png"/>)", true, ""},
        {"seven sprites",
         R"(<checkbox size="100,20" texture="seven.png">)" + kFonts + "</checkbox>", "", false,
         "7 sprites"},
        {"no texture", R"(<checkbox size="100,20">)" + kFonts + "</checkbox>", "", false,
         "texture"},
        {"no size", R"(<checkbox texture="box.png">)" + kFonts + "</checkbox>", "", false, "size"},
        {"zero height", R"(<checkbox size="100,0" texture="box.png">)" + kFonts + "</checkbox>", "",
         false, "size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"box.png", BoxSheet()}, {"seven.png", BoxSheet(7)}});
        CSkinCheckBox checkbox;
        EXPECT_EQ(fixture.Load(checkbox, c.xml, c.profile), c.loaded);
        EXPECT_NE(checkbox.LoadError().find(c.error), std::string::npos) << checkbox.LoadError();
    }
}

}  // namespace
