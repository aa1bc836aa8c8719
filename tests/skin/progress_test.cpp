// progress: the bar's share of its image, the images it requires and their sizes.
#include <gtest/gtest.h>

#include "control_fixture.h"
#include "skin/skin_progress.h"

namespace {

using skin_testing::ControlDocument;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kRed = 0xFFFF0000;

// One theme is built on first use and shared by both tests. The bar and background are the same
// 372 x 6. short.png and low.png each differ from the background by one pixel, in width and in
// height respectively.
const ThemeArchive& Theme() {
    static const ThemeArchive theme({{"bg.png", SolidPng(372, 6, 0x0000FF)},
                                     {"bar.png", SolidPng(372, 6, 0xFF0000)},
                                     {"short.png", SolidPng(371, 6, 0xFF0000)},
                                     {"low.png", SolidPng(372, 5, 0xFF0000)}});
    return theme;
}

TEST(SkinProgressTest, TheBarShowsThePositionsShareOfItsWidth) {
    TestHost host(400, 20);
    const ControlDocument xml(R"(<progress pt="10,4" size="5,5" imgBg="bg.png" imgBar="bar.png"/>)",
                              Theme(), host.text);
    skin::CSkinProgress progress;
    ASSERT_TRUE(xml.Load(progress)) << progress.LoadError();
    // The size attribute of 5 x 5 does not decide the rectangle; the control takes the 372 x 6 of
    // its images.
    EXPECT_EQ(skin_testing::Describe(progress.Rect()), "10,4 372x6");
    host.Add(progress);

    struct Case {
        int percent;
        int position;  // what the control keeps
        int barWidth;
    };
    // The bar width is position * 372 / 100, rounded down: 37 gives 137.64, so 137, and 1 gives 3.
    // Positions outside 0 to 100 are held at the nearer end.
    const Case cases[] = {{37, 37, 137}, {100, 100, 372}, {1, 1, 3},
                          {0, 0, 0},     {150, 100, 372}, {-5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        progress.SetPosition(c.percent);
        host.Paint();
        EXPECT_EQ(progress.Position(), c.position);
        if (c.barWidth > 0) {
            EXPECT_EQ(host.Pixel(10, 4), kRed);
            // Row 9 is the control's last row (4 + 6 - 1). The bar covers the full height from its
            // first to its last column.
            EXPECT_EQ(host.Pixel(10 + c.barWidth - 1, 9), kRed);
        }
        // Past the bar, the background shows up to the last column at 10 + 371.
        if (c.barWidth < 372) {
            EXPECT_EQ(host.Pixel(10 + c.barWidth, 4), kBlue);
            EXPECT_EQ(host.Pixel(10 + 371, 9), kBlue);
        }
        EXPECT_EQ(host.Pixel(10 + 372, 4), 0u) << "nothing drawn beside the control";
    }
}

TEST(SkinProgressTest, RequiresBothImagesOfOneSizeOnItsElement) {
    struct Case {
        const char* name;
        const char* xml;
        const char* error;
    };
    // Both images must be given on the progress element itself; in the last case they exist only
    // in the profile, so the load still reports imgBg missing. The bar must match the background's
    // size exactly, and the error gives both sizes.
    const Case cases[] = {
        {"no background", R"(<progress imgBar="bar.png"/>)", "imgBg is missing"},
        {"no bar", R"(<progress imgBg="bg.png"/>)", "imgBar is missing"},
        {"bar not in the theme", R"(<progress imgBg="bg.png" imgBar="gone.png"/>)", "\"gone.png\""},
        {"bar narrower", R"(<progress imgBg="bg.png" imgBar="short.png"/>)",
         "imgBar is 371x6 pixels but imgBg is 372x6"},
        {"bar lower", R"(<progress imgBg="bg.png" imgBar="low.png"/>)",
         "imgBar is 372x5 pixels but imgBg is 372x6"},
        {"images only in the profile",
         R"(<config><profiles><p imgBg="bg.png" imgBar="bar.png"/></profiles>
            <control><progress profile="p"/></control></config>)",
         "imgBg is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host(10, 10);
        const ControlDocument xml(c.xml, Theme(), host.text);
        skin::CSkinProgress progress;
        EXPECT_FALSE(xml.Load(progress));
        EXPECT_NE(progress.LoadError().find(c.error), std::string::npos) << progress.LoadError();
    }
}

}  // namespace
