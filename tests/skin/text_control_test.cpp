// text: alignment, vertical centring, the background image and colour, the text case and a new
// text repainting the control. Drawn with the box text renderer (each character a box half as
// wide as the font's height).
#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"
#include "skin/skin_text.h"
#include "skin/system_text_renderer.h"

namespace {

using skin_testing::ControlDocument;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// Opaque green as TestHost::Pixel reports it, matching the panel.png fill.
constexpr std::uint32_t kGreen = 0xFF00FF00;

const ThemeArchive& Theme() {
    // panel.png gives a text control without a size attribute its 100 x 20 rectangle.
    static const ThemeArchive theme(
        {{"panel.png", SolidPng(100, 20, 0x00FF00)},
         // Straight (200, 0, 0) at alpha 128 decodes to premultiplied (100, 0, 0, 128).
         {"veil.png", testing_support::EncodeRgbaPng(2, 1, {200, 0, 0, 128, 200, 0, 0, 128})}});
    return theme;
}

// Members are destroyed in reverse order, so the control goes before the host it is attached to.
// The 120 x 40 host leaves room around every control.
struct Loaded {
    TestHost host{120, 40};
    skin::CSkinText text;
};

// Loads the element onto a fresh host and paints it once.
void Load(Loaded& loaded, const std::string& xml) {
    // The document draws through the host's box renderer, whose drawn list records each line.
    const ControlDocument document(xml, Theme(), loaded.host.text);
    // A failed ASSERT here returns only from this helper; the calling test carries on.
    ASSERT_TRUE(document.Load(loaded.text));
    loaded.host.Add(loaded.text);
    loaded.host.Paint();
}

TEST(SkinTextTest, AlignsTheLineInItsRectangle) {
    // Font height 10: "abcd" is 20 pixels wide; the control is 100 x 20 at (10, 10).
    struct Case {
        const char* attributes;
        int x;  // of the line's cell, relative to the control
        int y;
    };
    // The default and left alignments start at the left border: 6 with borderLR, 0 without. Centre
    // and right ignore the borders: (100 - 20) / 2 = 40 and 100 - 20 = 80. The values middle and
    // bottom leave the line at 0,0.
    const Case cases[] = {
        {R"(borderLR="6,3")", 6, 0},
        {R"(align="left")", 0, 0},
        {R"(align="center" borderLR="6,3")", 40, 0},
        {R"(align="right" borderLR="6,3")", 80, 0},
        // (20 - 10) / 2 - 1
        {R"(alignVertical="center")", 0, 4},
        {R"(align="right" alignVertical="center")", 80, 4},
        {R"(align="middle" alignVertical="bottom")", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Loaded loaded;
        Load(loaded, std::string(R"(<text pt="10,10" size="100,20" text="abcd" fontName="Box" )"
                                 R"(fontSize="10" fontColor="1,2,3" )") +
                         c.attributes + "/>");
        const auto& drawn = loaded.host.text.drawn;
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, "abcd");
        EXPECT_EQ(drawn[0].face, "Box");
        EXPECT_EQ(drawn[0].x - 10, c.x);
        EXPECT_EQ(drawn[0].y - 10, c.y);
        // A ColorRef packs red + green * 256 + blue * 65536, so 1,2,3 becomes 1 + 512 + 196608.
        EXPECT_EQ(drawn[0].color, 1u + 2 * 256 + 3 * 65536);
        // The clip is the whole control, borders included.
        EXPECT_EQ(skin_testing::Describe(drawn[0].clip), "10,10 100x20");
    }
}

TEST(SkinTextTest, ClippedBackgroundIsTheTextPlusBothBordersWide) {
    struct Case {
        const char* attributes;
        int backgroundWidth;
    };
    // With bgClip, the background spans 5 + 4 + 20 = 29 columns. When the borders and text need 50
    // + 60 + 20 = 130, more than the control, it stays at the control's 100 columns. Without
    // bgClip it always spans 100.
    const Case cases[] = {
        {R"(bgClip="true" borderLR="5,4")", 5 + 4 + 20},
        {R"(bgClip="false" borderLR="5,4")", 100},
        {R"(bgClip="true" borderLR="50,60")", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Loaded loaded;
        Load(loaded, std::string(R"(<text pt="10,10" imgBg="panel.png" transparentBg="true" )"
                                 R"(text="abcd" fontName="Box" fontSize="10" fontColor="0,0,255" )"
                                 R"(alignVertical="center" )") +
                         c.attributes + "/>");
        EXPECT_EQ(skin_testing::Describe(loaded.text.Rect()), "10,10 100x20");
        EXPECT_EQ(loaded.host.Pixel(10, 10), kGreen);
        // This is the last background column on the control's bottom row, 10 + 20 - 1 = 29.
        EXPECT_EQ(loaded.host.Pixel(10 + c.backgroundWidth - 1, 29), kGreen);
        if (c.backgroundWidth < 100) {
            // The first column past a clipped background is left transparent.
            EXPECT_EQ(loaded.host.Pixel(10 + c.backgroundWidth, 10), 0u);
        }
        EXPECT_EQ(loaded.host.Pixel(110, 10), 0u);
    }
}

TEST(SkinTextTest, BackgroundImageIsCopiedWithoutItsAlpha) {
    Loaded loaded;
    Load(loaded, R"(<text pt="0,0" imgBg="veil.png" transparentBg="1"/>)");
    // veil.png decodes to premultiplied red 100 (0x64) at alpha 128. Copied without its alpha, it
    // becomes opaque 0xFF640000.
    EXPECT_NEAR(static_cast<int>(loaded.host.Pixel(1, 0)), static_cast<int>(0xFF640000u), 1);
}

TEST(SkinTextTest, AnUnusableBackgroundImageIsLeftOutAndNamed) {
    Loaded loaded;
    // The load still succeeds (the helper asserts it), and the control keeps its size, but nothing
    // is painted.
    Load(loaded, R"(<text pt="2,2" size="30,12" imgBg="gone.png" transparentBg="true"/>)");
    EXPECT_EQ(skin_testing::Describe(loaded.text.Rect()), "2,2 30x12");
    EXPECT_NE(loaded.text.LoadError().find("\"gone.png\""), std::string::npos)
        << loaded.text.LoadError();
    EXPECT_EQ(loaded.host.Pixel(2, 2), 0u);
}

TEST(SkinTextTest, AnOpaqueBackgroundFillsTheControlWithItsColour) {
    Loaded loaded;
    Load(loaded, R"(<text pt="2,2" size="30,12" imgBg="veil.png" bgColor="10,20,30"/>)");
    // The image gives the control its size; the colour then covers it.
    EXPECT_EQ(skin_testing::Describe(loaded.text.Rect()), "2,2 2x1");
    // bgColor 10,20,30 is 0x0A, 0x14, 0x1E, painted opaque over the image's area.
    EXPECT_EQ(loaded.host.Pixel(3, 2), 0xFF0A141Eu);

    Loaded plain;
    // In the box font each character is half the 8-pixel height wide, so "ab" spans columns 2 to
    // 9.
    Load(plain, R"(<text pt="2,2" size="30,12" bgColor="10,20,30" fontName="Box" fontSize="8" )"
                R"(fontColor="255,0,0" text="ab"/>)");
    EXPECT_EQ(plain.host.Pixel(2, 2), 0xFFFF0000u) << "the text over the fill";
    EXPECT_EQ(plain.host.Pixel(2 + 8, 2), 0xFF0A141Eu) << "beside the text";
    // The fill reaches the control's last pixel, 2 + 30 - 1 = 31 and 2 + 12 - 1 = 13, and stops
    // there.
    EXPECT_EQ(plain.host.Pixel(31, 13), 0xFF0A141Eu);
    EXPECT_EQ(plain.host.Pixel(32, 14), 0u);
}

TEST(SkinTextTest, ANewTextIsCasedAndRepaintsTheControl) {
    Loaded loaded;
    // The profile supplies the font and the upper case. é becomes É, while ß (bytes C3 9F) is left
    // as it is.
    Load(loaded, R"(<config><profiles><caption fontName="Box" fontSize="10" fontUpCase="upper" )"
                 R"(fontColor="0,0,255" transparentBg="true"/></profiles>)"
                 R"(<control><text profile="caption" pt="4,4" size="90,12" )"
                 R"(text="stra&#xDF;e caf&#xE9;"/></control></config>)");
    EXPECT_EQ(loaded.text.Text(),
              "STRA\xC3\x9F"
              "E CAF\xC3\x89");
    // Both lists are cleared, so only SetText's damage and the next paint's lines are counted.
    loaded.host.invalidated.clear();
    loaded.host.text.drawn.clear();

    loaded.text.SetText("ready \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(loaded.text.Text(), "READY \xC3\x89T\xC3\x89");
    ASSERT_EQ(loaded.host.invalidated.size(), 1u);
    // The whole control is damaged, not just the text's extent.
    EXPECT_EQ(skin_testing::Describe(loaded.host.invalidated[0]), "4,4 90x12");
    loaded.host.Paint();
    ASSERT_EQ(loaded.host.text.drawn.size(), 1u);
    EXPECT_EQ(loaded.host.text.drawn[0].text, "READY \xC3\x89T\xC3\x89");
    // fontColor 0,0,255 packs to 255 * 65536 = 0xFF0000.
    EXPECT_EQ(loaded.host.text.drawn[0].color, 0xFF0000u);
}

TEST(SkinTextTest, WithoutFontAttributesTheDefaultFaceDraws) {
    Loaded loaded;
    Load(loaded, R"(<text pt="0,0" size="60,20" text="ok" transparentBg="true"/>)");
    ASSERT_EQ(loaded.host.text.drawn.size(), 1u);
    EXPECT_EQ(loaded.host.text.drawn[0].face, "");
    // In the default 16-pixel cell each character is 8 wide, so "ok" fills columns 0 to 15.
    EXPECT_EQ(loaded.host.Pixel(0, 0), 0xFF000000u) << "black on a 16-pixel cell";
    EXPECT_EQ(loaded.host.Pixel(15, 15), 0xFF000000u);
    EXPECT_EQ(loaded.host.Pixel(16, 0), 0u);
}

// The same control on the system's fonts: the line is drawn anti-aliased in its colour, centred
// and clipped to the control.
TEST(SkinTextTest, DrawsWithTheSystemsFonts) {
    // Text goes through the system renderer given to the document rather than the host's box
    // renderer, so host.text.drawn stays empty.
    TestHost host(120, 40);
    skin::SystemTextRenderer fonts;
    const ControlDocument document(
        R"(<text pt="10,10" size="60,20" text="WWWWWWWWWWWW" fontName="DejaVu Sans" )"
        R"(fontSize="14" fontColor="0,0,255" align="center" alignVertical="center" )"
        R"(transparentBg="true"/>)",
        Theme(), fonts);
    skin::CSkinText text;
    ASSERT_TRUE(document.Load(text));
    host.Add(text);
    host.Paint();
    int inside = 0;
    int partial = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            const std::uint32_t pixel = host.Pixel(x, y);
            if (pixel == 0) continue;
            // The control spans x 10 to 69 and y 10 to 29.
            EXPECT_TRUE(x >= 10 && x < 70 && y >= 10 && y < 30) << x << "," << y;
            // The mask covers the red and green bytes; with blue text both must be zero.
            EXPECT_EQ(pixel & 0xFFFF00, 0u) << "only blue";
            ++inside;
            partial += (pixel >> 24) < 255;
        }
    }
    EXPECT_GT(inside, 50);
    EXPECT_GT(partial, 10);
    // The line is wider than the control: centred, it is cut on both sides.
    bool leftColumn = false;
    bool rightColumn = false;
    for (int y = 10; y < 30; ++y) {
        // A 3-column band inside each edge of the control must show ink.
        for (int band = 0; band < 3; ++band) {
            leftColumn |= host.Pixel(10 + band, y) != 0;
            rightColumn |= host.Pixel(69 - band, y) != 0;
        }
    }
    EXPECT_TRUE(leftColumn);
    EXPECT_TRUE(rightColumn);
}

}  // namespace
