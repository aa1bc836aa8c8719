// The list box and its scroll bar: loading (texture or separate images, the 8-sprite rule), the
// top line moved by wheel, keys, arrows, track clicks and thumb drags within its limits, the
// thumb's geometry, and the selected row's highlight.
#include "skin/list_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control_images.h"
#include "platform/ui/window_input.h"
#include "test_host.h"
#include "theme_archive.h"

namespace {

using skin::CSkinListBox;
using skin::ImageRect;
using skin_testing::ColorRefOf;
using skin_testing::ColorText;
using skin_testing::Opaque;
using skin_testing::SheetPng;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// Each sprite gets a distinct colour, so a pixel shows which arrow look, the track or the thumb
// was painted: N, H and P for normal, hover and pressed.
constexpr std::uint32_t kUpN = 0x200000, kUpH = 0x210000, kUpP = 0x220000;
constexpr std::uint32_t kDnN = 0x002000, kDnH = 0x002100, kDnP = 0x002200;
constexpr std::uint32_t kTrack = 0x000040;
constexpr std::uint32_t kThumb = 0xC0C0C0;
constexpr std::uint32_t kHighlight = 0xFF0000;
constexpr std::uint32_t kTextColor = 0x00FF00;
constexpr std::uint32_t kSelectedColor = 0x0000FF;

// The list sits at (10, 10), 100 x 50, with rows of 10 pixels: 5 rows per page. Its scroll bar
// at (110, 10): arrows of 10 x 10 around a 30-pixel track, so the track starts at y = 20 and the
// 10-pixel thumb travels 20 pixels.
constexpr int kTrackTop = 20;
// The middle column of the 10-pixel-wide bar at x = 110, so every pixel and pointer check lands
// inside the bar.
constexpr int kBarX = 115;

// Gives the sprites in sheet order: up arrow in its three looks, down arrow in its three looks,
// the 10 x 30 track, then the thumb. Shrinking the list to 7 drops the thumb, which gives the
// sheet the loader must refuse.
std::vector<skin_testing::SpriteSpec> ScrollSprites(int count) {
    std::vector<skin_testing::SpriteSpec> sprites = {
        {10, 10, kUpN}, {10, 10, kUpH}, {10, 10, kUpP},   {10, 10, kDnN},
        {10, 10, kDnH}, {10, 10, kDnP}, {10, 30, kTrack}, {10, 10, kThumb}};
    sprites.resize(count);
    return sprites;
}

class ListBoxTest : public ::testing::Test {
protected:
    // The separate images are 12 wide with heights 8, 9 and 40, so a bar built from them is 12 x
    // 57. The highlight images are one row exactly (100 x 10) and one larger than a row and wider
    // than the list (130 x 25).
    ListBoxTest()
        : theme({{"scroll8.png", SheetPng(ScrollSprites(8))},
                 {"scroll7.png", SheetPng(ScrollSprites(7))},
                 {"up.png", SolidPng(12, 8, kUpN)},
                 {"dn.png", SolidPng(12, 9, kDnN)},
                 {"bg.png", SolidPng(12, 40, kTrack)},
                 {"thumb.png", SolidPng(12, 6, kThumb)},
                 {"hl.png", SolidPng(100, 10, kHighlight)},
                 {"hlbig.png", SolidPng(130, 25, kHighlight)}}) {}

    // Builds a config with a profiles section and one 100 x 50 list box. fontColor is used for
    // ordinary rows and fontColorH for the selected one. The caller's attributes go on the list
    // element and its scroll element goes inside it.
    static std::string Description(const std::string& listAttributes, const std::string& scroll,
                                   const std::string& profile = "") {
        return "<config><profiles>" + profile + "</profiles><listbox pt='10,10' size='100,50' " +
               "fontName='Box' fontSize='10' fontColor='" + ColorText(kTextColor) +
               "' fontColorH='" + ColorText(kSelectedColor) + "' " + listAttributes + ">" + scroll +
               "</listbox></config>";
    }

    // Loads the list; on success it is put on the host with `lines` lines.
    bool Load(const std::string& xml, int lines = 0) {
        // Each load starts on a fresh dialog.
        list.reset();
        // A new 200 x 100 host per load, so state from an earlier case cannot affect the next.
        host = std::make_unique<TestHost>(200, 100);
        pugi::xml_document document;
        const pugi::xml_node element = skin_testing::ParseElement(document, xml, "listbox");
        // The profiles node is handed to the loader, so a profile attribute on the list can supply
        // the scroll element.
        skin::LoadContext context{theme.Source(), &host->text,
                                  document.child("config").child("profiles")};
        list = std::make_unique<CSkinListBox>();
        // On failure the list is kept, so callers can still read LoadError, but it is never added
        // to the host.
        if (!list->Load(element, context)) return false;
        host->Add(*list);
        // Lines are added after the list joins the host.
        for (int i = 0; i < lines; ++i) list->AddLine("line " + std::to_string(i));
        return true;
    }
    void LoadStandard(int lines) {
        ASSERT_TRUE(Load(
            Description("imgItemH='hl.png'", "<scroll pt='110,10' texture='scroll8.png'/>"), lines))
            << list->LoadError();
    }
    // Scrolls down line by line from the top.
    void StartAt(int top) {
        // Keys reach the list only once it has focus. Each down key moves the top line by one, and
        // the assertion stops a case whose start lies beyond the limit.
        host->Focus(*list);
        for (int i = 0; i < top; ++i) host->Key(platform::VK_DOWN);
        ASSERT_EQ(list->TopIndex(), top);
    }
    // Asserts that the scroll bar shows the list's top line.
    void ExpectBarFollows() {
        ASSERT_NE(list->ScrollBar(), nullptr);
        // The bar's position must equal the top line after every kind of scrolling.
        EXPECT_EQ(list->ScrollBar()->Position(), list->TopIndex());
    }

    ThemeArchive theme;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<CSkinListBox> list;
};

TEST_F(ListBoxTest, LoadsItsScrollBarFromATextureOfEightOrFromSeparateImages) {
    const std::string separate =
        "imgBtnUpN='up.png' imgBtnDnN='dn.png' imgBg='bg.png' imgThumb='thumb.png'";
    struct Case {
        const char* name;
        std::string xml;
        bool loads;
        ImageRect bar;  // width 0: no scroll bar
    };
    // The texture bar is 10 wide and 10 + 30 + 10 = 50 high. The separate images give the
    // background's width of 12 and 8 + 40 + 9 = 57 stacked.
    const std::vector<Case> cases = {
        {"texture of 8 sprites",
         Description("", "<scroll pt='110,10' texture='scroll8.png'/>"),
         true,
         {110, 10, 10, 50}},
        {"separate images: background width, arrows and background stacked",
         Description("", "<scroll pt='110,10' " + separate + "/>"),
         true,
         {110, 10, 12, 57}},
        {"texture of 7 sprites", Description("", "<scroll texture='scroll7.png'/>"), false, {}},
        {"a required separate image missing",
         Description("", "<scroll imgBtnUpN='up.png' imgBtnDnN='dn.png' imgBg='bg.png'/>"),
         false,
         {}},
        {"a missing texture file", Description("", "<scroll texture='none.png'/>"), false, {}},
        {"no scroll element", Description("", ""), true, {}},
        {"scroll element from the profile",
         Description("profile='lp'", "", "<lp><scroll pt='110,10' texture='scroll8.png'/></lp>"),
         true,
         {110, 10, 10, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.xml), c.loads) << list->LoadError();
        if (!c.loads) {
            // A refused load must say why.
            EXPECT_NE(list->LoadError(), "");
            continue;
        }
        // A bar width of 0 marks the cases that load with no scroll bar at all.
        if (c.bar.width == 0) {
            EXPECT_EQ(list->ScrollBar(), nullptr);
            continue;
        }
        ASSERT_NE(list->ScrollBar(), nullptr);
        const ImageRect bar = list->ScrollBar()->Rect();
        EXPECT_EQ(bar.x, c.bar.x);
        EXPECT_EQ(bar.y, c.bar.y);
        EXPECT_EQ(bar.width, c.bar.width);
        EXPECT_EQ(bar.height, c.bar.height);
    }
}

// The list's bounds span the list (x 10 to 110) plus its bar (110 to 120). The bar belongs to the
// list for hit testing, so x = 150 finds no control.
TEST_F(ListBoxTest, BoundsAndPointerCoverTheScrollBarBesideTheList) {
    LoadStandard(20);
    const ImageRect bounds = list->Bounds();
    EXPECT_EQ(bounds.x, 10);
    EXPECT_EQ(bounds.width, 110);
    EXPECT_EQ(bounds.height, 50);
    EXPECT_EQ(host->ControlAt(kBarX, 30), list.get());
    EXPECT_EQ(host->ControlAt(50, 30), list.get());
    EXPECT_EQ(host->ControlAt(150, 30), nullptr);

    host->Paint();
    EXPECT_EQ(host->Pixel(kBarX, 15), Opaque(kUpN));
    // The bar is painted with the list, so hiding the list leaves the up arrow's pixel empty.
    host->compositor.SetVisible(*list, false);
    host->Paint();
    EXPECT_EQ(host->Pixel(kBarX, 15), 0u) << "hiding the list hides its scroll bar";
}

TEST_F(ListBoxTest, WheelMovesThreeLinesPerNotchWithinLimits) {
    // 20 lines, 5 per page: the top line runs from 0 to 15.
    struct Case {
        int start;
        int notches;
        int top;
    };
    // A negative count scrolls down and a positive one scrolls up. Per these cases each call moves
    // three lines whatever the count: -4 from 0 still gives 3. The result is held within 0 to 15
    // (2 up gives 0, 14 down gives 15).
    const std::vector<Case> cases = {
        {0, -1, 3}, {0, -4, 3}, {0, 1, 0}, {2, 1, 0}, {6, 1, 3}, {14, -1, 15}, {15, -1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start) + " by " + std::to_string(c.notches));
        LoadStandard(20);
        StartAt(c.start);
        host->Wheel(50, 30, c.notches);
        EXPECT_EQ(list->TopIndex(), c.top);
        ExpectBarFollows();
    }
}

TEST_F(ListBoxTest, KeysMoveTheTopLine) {
    using namespace platform;
    struct Case {
        int lines;
        int start;
        WPARAM key;
        int top;
    };
    // Page keys move by the 5 visible rows: from 7, PRIOR gives 2; from 12, NEXT is held at 15.
    // With 3 lines, fewer than a page, the top line cannot leave 0. RETURN moves nothing.
    const std::vector<Case> cases = {
        {20, 0, VK_PRIOR, 0},  {20, 3, VK_PRIOR, 0},  {20, 7, VK_PRIOR, 2}, {20, 0, VK_NEXT, 5},
        {20, 12, VK_NEXT, 15}, {20, 15, VK_NEXT, 15}, {20, 9, VK_HOME, 0},  {20, 0, VK_END, 15},
        {20, 15, VK_END, 15},  {20, 0, VK_UP, 0},     {20, 5, VK_UP, 4},    {20, 5, VK_DOWN, 6},
        {20, 15, VK_DOWN, 15}, {3, 0, VK_NEXT, 0},    {3, 0, VK_END, 0},    {3, 0, VK_DOWN, 0},
        {20, 5, VK_RETURN, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines from " + std::to_string(c.start) + ", key " +
                     std::to_string(c.key));
        LoadStandard(c.lines);
        StartAt(c.start);
        // Key reports whether the list handled the key, so RETURN must come back unhandled.
        EXPECT_EQ(host->Key(c.key), c.key != VK_RETURN);
        EXPECT_EQ(list->TopIndex(), c.top);
        ExpectBarFollows();
    }
}

TEST_F(ListBoxTest, ThumbSitsAtItsShareOfTheTravel) {
    struct Case {
        int lines;
        int top;
        int thumbTop;
    };
    // Thumb top is kTrackTop + 20 * top / (lines - 5), in integer division. With 8 lines the range
    // is 0 to 3, so top 1 gives 20 / 3 = 6.
    const std::vector<Case> cases = {
        {5, 0, kTrackTop},               // no range: the divisor counts as 1
        {25, 10, kTrackTop + 10},        // half of 0..20
        {25, 20, kTrackTop + 20},        // the bottom
        {8, 1, kTrackTop + 20 * 1 / 3},  // 0..3, rounded down
        {8, 2, kTrackTop + 20 * 2 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines at " + std::to_string(c.top));
        LoadStandard(c.lines);
        StartAt(c.top);
        EXPECT_EQ(list->ScrollBar()->ThumbTop(), c.thumbTop);
        host->Paint();
        // The thumb's first and last rows hold the thumb colour. The rows just outside, where they
        // lie within the 30-pixel track, hold the track colour.
        EXPECT_EQ(host->Pixel(kBarX, c.thumbTop), Opaque(kThumb));
        EXPECT_EQ(host->Pixel(kBarX, c.thumbTop + 9), Opaque(kThumb));
        if (c.thumbTop > kTrackTop) {
            EXPECT_EQ(host->Pixel(kBarX, c.thumbTop - 1), Opaque(kTrack));
        }
        if (c.thumbTop + 10 < kTrackTop + 30) {
            EXPECT_EQ(host->Pixel(kBarX, c.thumbTop + 10), Opaque(kTrack));
        }
    }
}

TEST_F(ListBoxTest, DraggingTheThumbScrollsByWholePercent) {
    struct Case {
        bool separate;  // the bar of separate images: track from 18, the thumb travels 34
        int lines;
        int dy;   // pointer movement after grabbing the thumb
        int top;  // the top line after the drag
    };
    // The drag becomes a whole percent of the thumb's travel, then that percent of the top-line
    // range, rounded down. For example, 3 of 20 pixels is 15 %, and 15 % of 0 to 20 is 3.
    const std::vector<Case> cases = {
        {false, 25, 10, 10},   // 50 % of 0..20
        {false, 25, 3, 3},     // 15 %
        {false, 25, 100, 20},  // held at the track's end
        {false, 25, -5, 0},    // and at its start
        {false, 8, 7, 1},      // 35 % of 0..3 = 1.05
        {false, 8, 13, 1},     // 65 % of 0..3 = 1.95, rounded down
        {false, 8, 20, 3},
        // 1/34 of the travel is 2 whole percent: 4 of 0..200, where 1/34 of 200 would be 5.
        {true, 205, 1, 4},
        {true, 205, 17, 100},
        {true, 205, 34, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, dragged " + std::to_string(c.dy));
        // With separate images the 8-pixel up arrow puts the track at 18. The 6-pixel thumb then
        // travels 40 - 6 = 34 pixels.
        const int trackTop = c.separate ? 18 : kTrackTop;
        const int travel = c.separate ? 34 : 20;
        ASSERT_TRUE(
            Load(Description("", c.separate ? "<scroll pt='110,10' imgBtnUpN='up.png' "
                                              "imgBtnDnN='dn.png' imgBg='bg.png' "
                                              "imgThumb='thumb.png'/>"
                                            : "<scroll pt='110,10' texture='scroll8.png'/>"),
                 c.lines));
        host->MouseDown(kBarX, trackTop + 3);
        EXPECT_EQ(host->captured, list.get());
        // Far to the side of the bar: the drag follows the height alone.
        host->MouseMove(kBarX + 60, trackTop + 3 + c.dy);
        EXPECT_EQ(list->TopIndex(), c.top) << "while dragging";
        // The thumb follows the pointer's height but stays within the track, matching the clamped
        // top line.
        const int dragged = std::clamp(trackTop + c.dy, trackTop, trackTop + travel);
        EXPECT_EQ(list->ScrollBar()->ThumbTop(), dragged) << "the thumb follows the pointer";
        host->MouseUp(kBarX + 60, trackTop + 3 + c.dy);
        EXPECT_EQ(list->TopIndex(), c.top);
        // Releasing the button ends the capture.
        EXPECT_EQ(host->captured, nullptr);
        ExpectBarFollows();
    }
}

TEST_F(ListBoxTest, TrackClicksPageAndArrowClicksStepOneLine) {
    LoadStandard(25);
    struct Step {
        const char* what;
        int y;
        int top;
    };
    const std::vector<Step> steps = {
        {"track below the thumb", 45, 5},  // thumb now at 25
        {"track below again", 45, 10},     // thumb at 30
        {"down arrow", 55, 11},           {"up arrow", 15, 10},
        {"track above the thumb", 22, 5}, {"above again", 22, 0},
        {"up arrow at the top", 15, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        host->MouseDown(kBarX, step.y);
        host->MouseUp(kBarX, step.y);
        EXPECT_EQ(list->TopIndex(), step.top);
        ExpectBarFollows();
    }
    EXPECT_EQ(list->Selected(), -1) << "clicks on the bar select nothing";
}

TEST_F(ListBoxTest, ArrowsShowHoverAndPressedLooks) {
    LoadStandard(25);
    host->Paint();
    host->text.drawn.clear();
    host->MouseMove(kBarX, 55);
    host->Paint();
    // Hovering the down arrow repaints it in its hover look. The drawn text list stays empty, so
    // only the arrow was repainted.
    EXPECT_EQ(host->Pixel(kBarX, 55), Opaque(kDnH));
    EXPECT_TRUE(host->text.drawn.empty()) << "the rows are outside the arrow's repaint";
    host->MouseDown(kBarX, 55);
    host->Paint();
    EXPECT_EQ(host->Pixel(kBarX, 55), Opaque(kDnP));
    host->MouseUp(kBarX, 55);
    // After release, moving the pointer off the bar returns the arrow to its normal look.
    host->MouseMove(150, 55);
    host->Paint();
    EXPECT_EQ(host->Pixel(kBarX, 55), Opaque(kDnN));
}

TEST_F(ListBoxTest, SelectedRowGetsTheHighlightAndItsColour) {
    LoadStandard(20);
    // Rows start at y = 10 and are 10 high, so y = 35 is inside row 2.
    host->MouseDown(60, 10 + 2 * 10 + 5);  // row 2
    host->MouseUp(60, 35);
    EXPECT_EQ(list->Selected(), 2);
    EXPECT_EQ(host->focused, list.get());

    host->text.drawn.clear();
    host->Paint();
    // The highlight is blended at half opacity, its alpha ignored, over the empty frame; the
    // text boxes of "line 2" cover only the row's left part.
    const std::uint32_t half = host->Pixel(100, 35);
    EXPECT_NEAR(static_cast<int>(half >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(half & 0xFFFF, 0u);
    EXPECT_EQ(host->Pixel(100, 25), 0u) << "row 1 is not highlighted";
    for (const auto& line : host->text.drawn) {
        SCOPED_TRACE(line.text);
        // Only the selected row uses fontColorH; every other drawn row uses fontColor.
        EXPECT_EQ(line.color, ColorRefOf(line.text == "line 2" ? kSelectedColor : kTextColor));
    }

    // Scrolled by one line, the selected row moves up with its highlight.
    host->Key(platform::VK_DOWN);
    host->Paint();
    EXPECT_NEAR(static_cast<int>(host->Pixel(100, 25) >> 24), 128, 1);
    // After the list scrolls, row 2's old place at y = 35 is empty again.
    EXPECT_EQ(host->Pixel(100, 35), 0u);
}

TEST_F(ListBoxTest, HighlightLargerThanARowStaysInsideTheList) {
    // The scroll bar stands 5 pixels off the list: the gap is inside the list's bounds.
    ASSERT_TRUE(Load(
        Description("imgItemH='hlbig.png'", "<scroll pt='115,10' texture='scroll8.png'/>"), 20));
    // y = 45 falls in row 3, the fourth of the five visible rows.
    host->MouseDown(60, 45);  // the last row but one
    host->MouseUp(60, 45);
    ASSERT_EQ(list->Selected(), 3);
    host->Paint();
    EXPECT_NEAR(static_cast<int>(host->Pixel(100, 45) >> 24), 128, 1);
    // The 130-pixel highlight is cut at the list's 100-pixel width. The gap before the bar at 115
    // stays empty even though the list's bounds cover it.
    EXPECT_EQ(host->Pixel(112, 45), 0u) << "the gap beside the list";
}

TEST_F(ListBoxTest, RowsAreDrawnFromTheTopLineAtTheFontsHeight) {
    LoadStandard(20);
    StartAt(4);
    host->text.drawn.clear();
    host->Paint();
    std::vector<std::string> texts;
    for (const auto& line : host->text.drawn) {
        texts.push_back(line.text);
        EXPECT_EQ(line.y, 10 + (std::stoi(line.text.substr(5)) - 4) * 10);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"line 4", "line 5", "line 6", "line 7", "line 8"}));
}

}  // namespace
