// The shared button: its look from textures and state images, the shape that takes the pointer,
// pressing with the pointer leaving and returning, the state fonts and the caption sprites.
#include "skin/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_fixture.h"
#include "skin/checkbox.h"
#include "skin/icon_button.h"

namespace {

using skin::CSkinButton;
using skin::CSkinButtonText;
using skin_testing::ButtonFixture;
using skin_testing::FontElement;
using skin_testing::FourStateSheet;
using skin_testing::kStateArgb;
using skin_testing::SheetPng;
using skin_testing::SheetSprite;

// The fontD element every text button here loads with. Its colour "1,2,3" comes back as ColorRef
// 0x030201 in the state-font test, so red lands in the low byte.
const std::string kFontD = FontElement("fontD", "1,2,3");

// Colour of slice k (0..35) of the nine-slice texture.
std::uint32_t SliceArgb(int k) {
    // Red rises and green falls by 5 per slice, and blue rises by 7, so all 36 slices differ and
    // each channel stays within a byte. For example, k = 9 gives red 85, green 155 and blue 63,
    // which is 0xFF559B3F.
    return 0xFF000000u | static_cast<std::uint32_t>(40 + k * 5) << 16 |
           static_cast<std::uint32_t>(200 - k * 5) << 8 | static_cast<std::uint32_t>(k * 7);
}

// 4 states x 9 slices. Corner sizes differ so the column and row edges show which sprite sets
// them: top-left 3 x 4, bottom-right 5 x 6.
std::string NineSliceSheet() {
    // Widths of the left, middle and right slice columns. The heights below are those of the top,
    // middle and bottom slice rows.
    const int widths[3] = {3, 2, 5};
    const int heights[3] = {4, 2, 6};
    std::vector<std::vector<SheetSprite>> rows;
    // Each state adds three sheet rows of three sprites. SheetPng numbers sprites row by row, left
    // to right, so sprite state*9 + 3i + j is the one SliceArgb colours with that same index.
    for (int state = 0; state < 4; ++state) {
        for (int i = 0; i < 3; ++i) {
            std::vector<SheetSprite>& row = rows.emplace_back();
            for (int j = 0; j < 3; ++j) {
                row.push_back({widths[j], heights[i], SliceArgb(state * 9 + 3 * i + j)});
            }
        }
    }
    return SheetPng(rows);
}

TEST(ButtonLookTest, NineSliceCornersKeepTheirSizesInEveryState) {
    ButtonFixture fixture({{"nine.png", NineSliceSheet()}});
    CSkinButtonText button;
    ASSERT_TRUE(fixture.Load(button, R"(<buttontext pt="10,10" size="100,25" texture="nine.png">)" +
                                         kFontD + "</buttontext>"));
    EXPECT_EQ(button.Rect().width, 100);
    EXPECT_EQ(button.Rect().height, 25);
    // Column edges 10 | 13 | 105 | 110, row edges 10 | 14 | 29 | 35.
    const int columns[4] = {10, 13, 105, 110};
    const int rows[4] = {10, 14, 29, 35};

    struct Case {
        const char* name;
        void (*act)(ButtonFixture&, CSkinButtonText&);
        int firstSlice;
    };
    // All cases share one fixture and button and run in order, so each starts from the state the
    // previous one left. The hover moves over the button, the press happens while hovering, and
    // the last case checks that a disabled button shows sprites 27..35 whatever the pointer does.
    const Case cases[] = {
        {"normal", [](ButtonFixture&, CSkinButtonText&) {}, 0},
        {"hover", [](ButtonFixture& f, CSkinButtonText&) { f.host.MouseMove(60, 20); }, 9},
        {"pressed", [](ButtonFixture& f, CSkinButtonText&) { f.host.MouseDown(60, 20); }, 18},
        {"disabled while pressed, then pointer moves and presses",
         [](ButtonFixture& f, CSkinButtonText& b) {
             b.SetEnabled(false);
             f.host.MouseMove(61, 20);
             f.host.MouseDown(61, 20);
         },
         27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(fixture, button);
        fixture.host.Paint();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t expected = SliceArgb(c.firstSlice + 3 * i + j);
                SCOPED_TRACE(testing::Message() << "cell " << i << "," << j);
                // Tests the first and last pixel column and row of each cell, which is the four
                // corners of every slice.
                for (int x : {columns[j], columns[j + 1] - 1}) {
                    for (int y : {rows[i], rows[i + 1] - 1}) {
                        EXPECT_EQ(fixture.host.Pixel(x, y), expected) << x << "," << y;
                    }
                }
            }
        }
    }
    // The press from the "pressed" case never got a release. After the disabling, the test still
    // expects no captured control and no reported click.
    EXPECT_EQ(fixture.host.captured, nullptr);
    EXPECT_TRUE(fixture.host.commands.empty());
}

// Each 3 x 3 state sprite is stretched over the 100 x 25 control, so it covers x 10..109 and y
// 10..34.
TEST(ButtonLookTest, FourSpriteTextureStretchesOverTheWholeControl) {
    ButtonFixture fixture({{"four.png", FourStateSheet(3, 3)}});
    CSkinButtonText button;
    ASSERT_TRUE(fixture.Load(button, R"(<buttontext pt="10,10" size="100,25" texture="four.png">)" +
                                         kFontD + "</buttontext>"));
    const auto expectFilled = [&](std::uint32_t argb) {
        fixture.host.Paint();
        for (int x : {10, 11, 60, 108, 109}) {
            for (int y : {10, 11, 22, 33, 34})
                EXPECT_EQ(fixture.host.Pixel(x, y), argb) << x << "," << y;
        }
        // These are the first pixels just right of and just below the control. They must stay
        // empty.
        EXPECT_EQ(fixture.host.Pixel(110, 22), 0u);
        EXPECT_EQ(fixture.host.Pixel(60, 35), 0u);
    };
    expectFilled(kStateArgb[0]);
    fixture.host.MouseMove(60, 22);
    expectFilled(kStateArgb[1]);
    fixture.host.MouseDown(60, 22);
    expectFilled(kStateArgb[2]);
    // The button is released before it is disabled, so the disabled look is checked without a
    // pending press.
    fixture.host.MouseUp(60, 22);
    button.SetEnabled(false);
    expectFilled(kStateArgb[3]);

    // Half opacity over the empty frame: grey 0x80 at alpha 0x80 becomes 0x40, alpha 0x80 (the
    // blend may round by 1).
    EXPECT_TRUE(button.SetOpacity(128));
    fixture.host.Paint();
    const std::uint32_t pixel = fixture.host.Pixel(60, 22);
    for (int shift : {0, 8, 16, 24}) {
        const int expected = shift == 24 ? 0x80 : 0x40;
        EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), expected, 1) << std::hex << pixel;
    }
}

// Case by case, size comes from the element's size when both parts are nonzero, otherwise from the
// profile. A 4-sprite texture falls back to its first sprite's size, even when only one part of
// size is zero. A 36-sprite texture with no size fails.
TEST(ButtonLoadTest, TextureSizeFromElementThenProfileThenFourSpritesFirstSprite) {
    ButtonFixture fixture({{"four.png", FourStateSheet(7, 5)}, {"nine.png", NineSliceSheet()}});
    struct Case {
        const char* name;
        const char* attributes;
        const char* profile;
        bool loaded;
        int width;
        int height;
    };
    const Case cases[] = {
        {"element size", R"(texture="nine.png" size="100,25")", "", true, 100, 25},
        {"zero width: profile size", R"(texture="nine.png" size="0,25" profile="p")",
         R"(<p size="80,20"/>)", true, 80, 20},
        {"texture and size from the profile", R"(profile="p")",
         R"(<p texture="nine.png" size="80,20"/>)", true, 80, 20},
        {"4 sprites, no size: the first sprite's", R"(texture="four.png")", "", true, 7, 5},
        {"4 sprites, size with a zero: the first sprite's", R"(texture="four.png" size="60,0")", "",
         true, 7, 5},
        {"36 sprites, no size", R"(texture="nine.png")", "", false, 0, 0},
        {"no texture and no imgN", R"(size="20,20")", "", false, 0, 0},
        {"texture missing from the archive", R"(texture="gone.png" size="20,20")", "", false, 0, 0},
    };
    // Each case gets a fresh CSkinButton, but all of them are loaded onto the same host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSkinButton button;
        const std::string xml = std::string("<button pt=\"5,6\" ") + c.attributes + "/>";
        // LoadError is printed so that an unexpected result shows its cause.
        EXPECT_EQ(fixture.Load(button, xml, c.profile), c.loaded) << button.LoadError();
        if (c.loaded) {
            EXPECT_EQ(button.Rect().x, 5);
            EXPECT_EQ(button.Rect().y, 6);
            EXPECT_EQ(button.Rect().width, c.width);
            EXPECT_EQ(button.Rect().height, c.height);
        } else {
            // A failed load must always leave a non-empty reason.
            EXPECT_FALSE(button.LoadError().empty());
        }
    }
    // The text button keeps its place on the step without images; the cause is kept.
    CSkinButtonText text;
    // The same texture with no size fails for CSkinButton ("36 sprites, no size"). Here Load still
    // returns true, yet the error text names "exactly 4".
    EXPECT_TRUE(
        fixture.Load(text, R"(<buttontext texture="nine.png">)" + kFontD + "</buttontext>"));
    EXPECT_NE(text.LoadError().find("exactly 4"), std::string::npos) << text.LoadError();
}

TEST(ButtonLoadTest, StateImagesWithoutTexture) {
    // imgN is 20 x 10 with its top-left pixel transparent (outside the shape).
    std::vector<std::uint8_t> normal;
    // The bytes 0x20, 0x50, 0xA0 read back as ARGB 0xFF2050A0, the normal colour in kStateArgb.
    // Only pixel 0, the top-left one, gets alpha 0.
    for (int i = 0; i < 200; ++i) {
        normal.insert(normal.end(),
                      {0x20, 0x50, 0xA0, static_cast<std::uint8_t>(i == 0 ? 0 : 255)});
    }
    const std::string imgN = testing_support::EncodeRgbaPng(20, 10, normal);
    std::vector<std::uint8_t> hover;
    for (int i = 0; i < 200; ++i) hover.insert(hover.end(), {0x30, 0xB0, 0x40, 255});
    const std::string imgH = testing_support::EncodeRgbaPng(20, 10, hover);
    // 20 x 10 pixels x 4 bytes is 800. Drawn, each channel is scaled by the alpha, 0xC0 * 0xC0 /
    // 0xFF ≈ 0x90, which gives the expected 0xC0909090.
    const std::string imgP = testing_support::EncodeRgbaPng(
        20, 10, std::vector<std::uint8_t>(800, 0xC0));  // grey 0xC0 at alpha 0xC0
    struct Case {
        const char* name;
        const char* images;
        int state;  // 0 normal, 1 hover, 2 pressed, 3 disabled
        std::uint32_t argb;
    };
    const Case cases[] = {
        {"normal", R"(imgN="n.png" imgH="h.png" imgP="p.png")", 0, 0xFF2050A0},
        {"hover", R"(imgN="n.png" imgH="h.png" imgP="p.png")", 1, 0xFF30B040},
        {"hover without imgH", R"(imgN="n.png" imgP="p.png")", 1, 0xFF2050A0},
        {"pressed", R"(imgN="n.png" imgP="p.png")", 2, 0xC0909090},
        {"pressed without imgP: white", R"(imgN="n.png")", 2, 0xFFFFFFFF},
        {"disabled: no disabled look", R"(imgN="n.png" imgD="h.png")", 3, 0xFF2050A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture dialog({{"n.png", imgN}, {"h.png", imgH}, {"p.png", imgP}});
        CSkinButtonText button;
        ASSERT_TRUE(
            dialog.Load(button, std::string(R"(<buttontext pt="10,10" size="99,99" text="Go" )") +
                                    c.images + ">" + kFontD + "</buttontext>"));
        // The size 99,99 is overridden: the control takes the 20 x 10 size of imgN.
        EXPECT_EQ(button.Rect().width, 20);
        EXPECT_EQ(button.Rect().height, 10);
        // (15, 15) lies inside the button's 10..29 x 10..19 area.
        if (c.state == 1) dialog.host.MouseMove(15, 15);
        if (c.state == 2) dialog.host.MouseDown(15, 15);
        if (c.state == 3) button.SetEnabled(false);
        dialog.host.Paint();
        EXPECT_EQ(dialog.host.Pixel(12, 12), c.argb);
        // The text "Go" and fontD are given, yet nothing is drawn for these image buttons.
        EXPECT_TRUE(dialog.host.text.drawn.empty());
        // The transparent top-left pixel of imgN does not take the pointer; its opaque neighbour
        // does.
        EXPECT_FALSE(button.HitTest(10, 10));
        EXPECT_TRUE(button.HitTest(11, 10));
    }
}

// The pointer over a 40 x 20 button at (10, 10) on a 100 x 50 dialog.
struct Step {
    // kLoseCapture, kLoseFocus, kDisable and kEnable ignore x and y.
    enum Kind { kMove, kDown, kUp, kLoseCapture, kLoseFocus, kDisable, kEnable } kind;
    int x = 0;
    int y = 0;
    // An index into kStateArgb.
    int look = 0;  // state sprite shown afterwards
};

TEST(ButtonPressTest, PointerLeavingAndReturningWhilePressed) {
    // kIn and kIn + 5 lie inside the button's x range 10..49, kOut lies outside it, and kY lies
    // inside 10..29.
    constexpr int kIn = 30, kOut = 80, kY = 20;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int clicks;
    };
    const std::vector<Case> cases = {
        {"hover, then leave", {{Step::kMove, kIn, kY, 1}, {Step::kMove, kOut, kY, 0}}, 0},
        {"press, leave, return, release inside",
         {{Step::kMove, kIn, kY, 1},
          {Step::kDown, kIn, kY, 2},
          {Step::kMove, kOut, kY, 0},
          {Step::kMove, kIn + 5, kY, 2},
          {Step::kUp, kIn + 5, kY, 1},
          {Step::kMove, kOut, kY, 0}},
         1},
        {"press, leave, release outside",
         {{Step::kMove, kIn, kY, 1},
          {Step::kDown, kIn, kY, 2},
          {Step::kMove, kOut, kY, 0},
          {Step::kUp, kOut, kY, 0}},
         0},
        {"release outside without a move first",
         {{Step::kDown, kIn, kY, 2}, {Step::kUp, kOut, kY, 0}},
         0},
        {"capture taken away while pressed",
         {{Step::kDown, kIn, kY, 2}, {Step::kLoseCapture, 0, 0, 0}, {Step::kUp, kIn, kY, 0}},
         0},
        {"focus lost while pressed",
         {{Step::kDown, kIn, kY, 2}, {Step::kLoseFocus, 0, 0, 0}, {Step::kUp, kIn, kY, 0}},
         0},
        {"disabled while pressed",
         {{Step::kDown, kIn, kY, 2}, {Step::kDisable, 0, 0, 3}, {Step::kUp, kIn, kY, 3}},
         0},
        {"disabled ignores hover and press",
         {{Step::kDisable, 0, 0, 3},
          {Step::kMove, kIn, kY, 3},
          {Step::kDown, kIn, kY, 3},
          {Step::kUp, kIn, kY, 3}},
         0},
        {"a pointer passing while disabled leaves no hover behind",
         {{Step::kDisable, 0, 0, 3},
          {Step::kMove, kIn, kY, 3},
          {Step::kMove, kOut, kY, 3},
          {Step::kEnable, 0, 0, 0}},
         0},
        {"two clicks",
         {{Step::kDown, kIn, kY, 2},
          {Step::kUp, kIn, kY, 1},
          {Step::kDown, kIn, kY, 2},
          {Step::kUp, kIn, kY, 1}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so the command and capture checks cover only that case's
        // steps.
        ButtonFixture fixture({{"four.png", FourStateSheet(2, 2)}}, 100, 50);
        CSkinButtonText button;
        ASSERT_TRUE(fixture.Load(
            button, R"(<buttontext pt="10,10" size="40,20" func="next" texture="four.png">)" +
                        kFontD + "</buttontext>"));
        // Never loaded or added to the host. It only serves as the target that takes the capture.
        CSkinButtonText other;  // takes the capture away
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            switch (step.kind) {
                case Step::kMove:
                    fixture.host.MouseMove(step.x, step.y);
                    break;
                case Step::kDown:
                    fixture.host.MouseDown(step.x, step.y);
                    break;
                case Step::kUp:
                    fixture.host.MouseUp(step.x, step.y);
                    break;
                case Step::kLoseCapture:
                    fixture.host.Capture(other);
                    // Clearing captured after the handover leaves no capture at all, so the
                    // end-of-case check concerns only what the button leaves behind.
                    fixture.host.captured = nullptr;
                    break;
                case Step::kLoseFocus:
                    button.OnFocus(false);
                    break;
                case Step::kDisable:
                    button.SetEnabled(false);
                    break;
                case Step::kEnable:
                    button.SetEnabled(true);
                    break;
            }
            // Painting after every step checks the look at each intermediate state, not just the
            // final one.
            fixture.host.Paint();
            EXPECT_EQ(fixture.host.Pixel(12, 12), kStateArgb[step.look]);
        }
        EXPECT_EQ(fixture.host.commands.size(), static_cast<std::size_t>(c.clicks));
        for (const auto& command : fixture.host.commands) {
            // func="next" yields id 12350 here, and the hit test's func="back" yields 12349.
            EXPECT_EQ(command.id, 12350);
            EXPECT_EQ(command.notification, skin::kNotifyClicked);
        }
        EXPECT_EQ(fixture.host.captured, nullptr);
        // In every case, whatever ended the press, the button must stop tracking and release the
        // capture.
        EXPECT_FALSE(button.IsTracking());
    }
}

TEST(ButtonHitTest, TransparentPixelsOfARoundButtonFallThrough) {
    // A round 20 x 20 button (4 sprites, its size from the first) at (30, 30) over a rectangular
    // one at (0, 0) of 60 x 40.
    const std::uint32_t kRoundArgb = 0xFF1111EE;
    std::vector<SheetSprite> round;
    // The four state sprites differ by one in blue, so state 0 is exactly kRoundArgb. The round
    // flag clears pixels outside the disc of radius 10.
    for (std::uint32_t i = 0; i < 4; ++i) round.push_back({20, 20, kRoundArgb + i, true});
    ButtonFixture fixture({{"round.png", SheetPng({round})}, {"four.png", FourStateSheet(2, 2)}},
                          100, 100);
    CSkinButtonText below;
    // Without pt this button sits at (0, 0) and covers x 0..59 and y 0..39.
    ASSERT_TRUE(fixture.Load(below, R"(<buttontext size="60,40" func="back" texture="four.png">)" +
                                        kFontD + "</buttontext>"));
    CSkinButtonText roundButton;
    ASSERT_TRUE(fixture.Load(
        roundButton,
        R"(<buttontext pt="30,30" func="next" texture="round.png">)" + kFontD + "</buttontext>"));
    // No size attribute, so the width comes from the first 20 x 20 sprite.
    ASSERT_EQ(roundButton.Rect().width, 20);

    struct Case {
        const char* name;
        int x;
        int y;
        int id;  // of the button clicked; 0: the press reached the background
    };
    // At (30, 30) the local pixel (0, 0) has dx = dy = -9.5, and 180.5 > 100, so it is
    // transparent. At (30, 40), dx = -9.5 and dy = 0.5 give 90.5 ≤ 100, so it is opaque. (49, 49)
    // is also outside the disc and below the lower button's bottom row 39.
    const Case cases[] = {
        {"centre of the round button", 40, 40, 12350},
        {"its transparent top-left corner, over the button below", 30, 30, 12349},
        {"its transparent bottom-right corner, over the background", 49, 49, 0},
        {"its edge's middle", 30, 40, 12350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared across cases, so commands are cleared and the background press
        // count is taken as a baseline each time.
        fixture.host.commands.clear();
        const int downs = fixture.host.backgroundDowns;
        fixture.Click(c.x, c.y);
        if (c.id == 0) {
            EXPECT_EQ(fixture.host.backgroundDowns, downs + 1);
            EXPECT_TRUE(fixture.host.commands.empty());
        } else {
            EXPECT_EQ(fixture.host.backgroundDowns, downs);
            ASSERT_EQ(fixture.host.commands.size(), 1u);
            EXPECT_EQ(fixture.host.commands[0].id, c.id);
        }
    }
    // Drawn, the corner shows what lies below.
    fixture.host.MouseMove(99, 99);
    fixture.host.Paint();
    EXPECT_EQ(fixture.host.Pixel(30, 30), kStateArgb[0]);
    EXPECT_EQ(fixture.host.Pixel(40, 40), kRoundArgb);
    EXPECT_EQ(fixture.host.Pixel(49, 49), 0u);
}

TEST(ButtonTextTest, StateFontsColoursAndOffset) {
    const std::string allFonts = FontElement("fontN", "10,0,0") + FontElement("fontH", "20,0,0") +
                                 FontElement("fontP", "30,0,0") + FontElement("fontD", "40,0,0");
    struct Case {
        const char* name;
        std::string inner;   // font elements
        const char* offset;  // attribute, "" for none
        int state;
        const char* face;
        skin::ColorRef color;
        int dx;
        int dy;
    };
    // With no offset attribute the text sits one pixel higher (dy -1). offset="3,2" replaces that
    // default rather than adding to it, which gives dy 2, not 1.
    const Case cases[] = {
        {"normal", allFonts, "", 0, "fontNface", 10, 0, -1},
        {"hover", allFonts, "", 1, "fontHface", 20, 0, -1},
        {"pressed", allFonts, "", 2, "fontPface", 30, 0, -1},
        {"disabled", allFonts, "", 3, "fontDface", 40, 0, -1},
        {"only fontD: normal", kFontD, "", 0, "fontDface", 0x030201, 0, -1},
        {"only fontD: hover", kFontD, "", 1, "fontDface", 0x030201, 0, -1},
        {"only fontD: pressed", kFontD, "", 2, "fontDface", 0x030201, 0, -1},
        {"offset", allFonts, R"(offset="3,2")", 0, "fontNface", 10, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"four.png", FourStateSheet(2, 2)}});
        CSkinButtonText button;
        ASSERT_TRUE(fixture.Load(
            button,
            std::string(R"(<buttontext pt="10,10" size="40,20" text="Go" texture="four.png" )") +
                c.offset + ">" + c.inner + "</buttontext>"));
        if (c.state == 1) fixture.host.MouseMove(20, 20);
        if (c.state == 2) fixture.host.MouseDown(20, 20);
        if (c.state == 3) button.SetEnabled(false);
        // Earlier paints from the load are discarded, so exactly the one draw of this paint is
        // checked.
        fixture.host.text.drawn.clear();
        fixture.host.Paint();
        ASSERT_EQ(fixture.host.text.drawn.size(), 1u);
        const auto& drawn = fixture.host.text.drawn[0];
        EXPECT_EQ(drawn.text, "Go");
        EXPECT_EQ(drawn.face, c.face);
        EXPECT_EQ(drawn.color, c.color);
        // "Go" is 12 x 12, centred in 40 x 20 at (10, 10): (24, 14), then moved by the offset.
        EXPECT_EQ(drawn.x, 24 + c.dx);
        EXPECT_EQ(drawn.y, 14 + c.dy);
    }
}

TEST(ButtonTextTest, FontDIsRequiredFromTheElementOrItsProfile) {
    const std::string others = FontElement("fontN", "10,0,0") + FontElement("fontH", "20,0,0");
    struct Case {
        const char* name;
        std::string inner;
        std::string profile;
        bool loaded;
    };
    // Failures cover fontD missing from both the element and its profile, fontD without fontSize,
    // and fontD whose face the text renderer cannot open.
    const Case cases[] = {
        {"fontD in the element", kFontD, "", true},
        {"fontD in the profile", others, "<p>" + kFontD + "</p>", true},
        {"no fontD", others, "<p>" + others + "</p>", false},
        {"fontD without fontSize", others + R"(<fontD fontName="x"/>)", "", false},
        {"fontD whose face cannot open", R"(<fontD fontName="missing" fontSize="12"/>)", "", false},
    };
    // The same XML, with profile="p", is built for each control type, so all three get identical
    // attributes and fonts.
    const auto load = [](ButtonFixture& fixture, skin::SkinControl& control, const char* type,
                         const Case& c) {
        const std::string xml = std::string("<") + type +
                                R"( profile="p" size="40,20" texture="eight.png">)" + c.inner +
                                "</" + type + ">";
        return fixture.Load(control, xml, c.profile);
    };
    std::vector<SheetSprite> eight;
    // Eight 4 x 4 sprites, the count the check box test requires. The other two controls load with
    // this sheet too in the fontD cases.
    for (int i = 0; i < 8; ++i)
        eight.push_back({4, 4, 0xFF000010u + static_cast<std::uint32_t>(i)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"eight.png", SheetPng({eight})}});
        // Makes the text renderer fail to open the face named "missing".
        fixture.host.text.missingFaces = {"missing"};
        CSkinButtonText text;
        EXPECT_EQ(load(fixture, text, "buttontext", c), c.loaded);
        skin::CSkinCheckBox checkbox;
        EXPECT_EQ(load(fixture, checkbox, "checkbox", c), c.loaded);
        skin::CSkinIconButtonText icon;
        EXPECT_EQ(load(fixture, icon, "buttonicontext", c), c.loaded);
        if (!c.loaded) {
            // The cause of a fontD failure must name fontD.
            EXPECT_NE(text.LoadError().find("fontD"), std::string::npos) << text.LoadError();
        }
    }
}

TEST(ButtonTextTest, TextTakesTheCaseOfTheFontD) {
    ButtonFixture fixture({{"four.png", FourStateSheet(2, 2)}});
    CSkinButtonText button;
    // fontN asks for lower case and fontD for upper; the stored text follows fontD.
    ASSERT_TRUE(fixture.Load(button, R"(<buttontext size="60,20" text="Next" texture="four.png">)" +
                                         FontElement("fontN", "1,1,1", R"(fontUpCase="lower")") +
                                         FontElement("fontD", "1,1,1", R"(fontUpCase="upper")") +
                                         "</buttontext>"));
    EXPECT_EQ(button.Text(), "NEXT");
    // The case rule is applied again on SetText, not only at load.
    button.SetText("Back");
    EXPECT_EQ(button.Text(), "BACK");
    fixture.host.Paint();
    ASSERT_FALSE(fixture.host.text.drawn.empty());
    EXPECT_EQ(fixture.host.text.drawn.back().text, "BACK");
}

TEST(ImageButtonTest, CaptionSpritePerStateCentred) {
    // Captions: 10 x 6, 8 x 4, 6 x 2 (pressed), and no sprite for the disabled state.
    const std::string captions =
        SheetPng({{{10, 6, 0xFF000001}, {8, 4, 0xFF000002}, {6, 2, 0xFF000003}}});
    struct Case {
        const char* name;
        const char* extra;
        int state;
        int width;  // of the caption drawn; 0: none
        int height;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {"normal", "", 0, 10, 6, 0xFF000001},
        {"hover", "", 1, 8, 4, 0xFF000002},
        {"pressed", "", 2, 6, 2, 0xFF000003},
        {"disabled: no sprite", "", 3, 0, 0, 0},
        {"ignoreText", R"(ignoreText="true")", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonFixture fixture({{"four.png", FourStateSheet(2, 2)}, {"caption.png", captions}});
        CSkinButton button;
        ASSERT_TRUE(fixture.Load(
            button,
            std::string(
                R"(<button pt="10,10" size="40,20" texture="four.png" text="caption.png" )") +
                c.extra + "/>"));
        if (c.state == 1) fixture.host.MouseMove(15, 15);
        if (c.state == 2) fixture.host.MouseDown(15, 15);
        if (c.state == 3) button.SetEnabled(false);
        fixture.host.Paint();
        int found = 0;
        int left = 1000, top = 1000, right = 0, bottom = 0;
        for (int y = 10; y < 30; ++y) {
            for (int x = 10; x < 50; ++x) {
                // Collects the bounding box of every pixel in the 40 x 20 area that has the case's
                // colour.
                if (fixture.host.Pixel(x, y) != c.argb) continue;
                ++found;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
        // For the cases with width 0, argb 0 is the colour counted, so every pixel of the button
        // area must be painted non-transparent.
        EXPECT_EQ(found, c.width * c.height);
        if (c.width > 0) {
            // For the 10 x 6 caption, left is 10 + 15 = 25 and top is 10 + 7 = 17. For 8 x 4 they
            // are 26 and 18, and for 6 x 2 they are 27 and 19.
            EXPECT_EQ(left, 10 + (40 - c.width) / 2);
            EXPECT_EQ(top, 10 + (20 - c.height) / 2);
            EXPECT_EQ(right - left, c.width);
            EXPECT_EQ(bottom - top, c.height);
        }
        // The text attribute names a sprite sheet here, and no string is drawn.
        EXPECT_TRUE(fixture.host.text.drawn.empty());
    }
}

}  // namespace
