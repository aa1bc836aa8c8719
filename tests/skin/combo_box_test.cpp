// The combo box: loading (fonts from element or profile, height from the box sprite), the closed
// box's states, text and icon, and the drop-down list: where it opens, how it is drawn, and that
// choosing with the pointer, the keys or the wheel reports one selection change while closing
// without a change reports none.
#include "skin/combo_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control_images.h"
#include "platform/ui/window_input.h"
#include "test_host.h"
#include "theme_archive.h"

namespace {

using skin::CSkinComboBox;
using skin::ImageRect;
using skin_testing::ColorRefOf;
using skin_testing::ColorText;
using skin_testing::Opaque;
using skin_testing::SheetPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// Box sprites per state, then the item and the highlighted item.
constexpr std::uint32_t kBoxColors[4] = {0x300000, 0x310000, 0x320000, 0x330000};
// Sprite 4 and sprite 5 of the combo.png sheet, each 100 x kItemHeight, are drawn behind a list
// item and behind the highlighted item.
constexpr std::uint32_t kItem = 0x004000;
constexpr std::uint32_t kItemHighlighted = 0x004100;
constexpr std::uint32_t kMainIcons[2] = {0x000050, 0x000051};
constexpr std::uint32_t kItemIcons[2] = {0x000060, 0x000061};
// Passed as borderColor. The open list's one-pixel frame is expected in this colour.
constexpr std::uint32_t kBorder = 0x808000;
// Indexed in the state order fontN, fontH, fontP, fontD, which is the same order Fonts walks.
constexpr std::uint32_t kFontColors[4] = {0x0000A0, 0x0000A1, 0x0000A2, 0x0000A3};  // N H P D

// The box: 100 x 20 at (10, 30); list items 12 pixels high; item text at textOffset (20, 0) so
// the icons stay visible at (2, 2) of the box and (1, 1) of an item.
constexpr int kX = 10;
constexpr int kY = 30;
// Matches the height of the item sprites, and the combo box is expected to report it as
// ItemHeight().
constexpr int kItemHeight = 12;

// Emits one font element for each wanted name, ordered N, H, P, D whatever the order of `names`.
// Names outside the four are dropped. Each element takes the colour of its state, so
// Fonts({"fontD"}) yields a single fontD element in kFontColors[3].
std::string Fonts(const std::vector<const char*>& names) {
    std::string xml;
    const char* all[] = {"fontN", "fontH", "fontP", "fontD"};
    for (int state = 0; state < 4; ++state) {
        for (const char* name : names) {
            if (std::string(name) != all[state]) continue;
            xml += std::string("<") + name + " fontName='Box' fontSize='8' fontColor='" +
                   ColorText(kFontColors[state]) + "'/>";
        }
    }
    return xml;
}

// The full set of font names, for loads that give every state its own font.
const std::vector<const char*> kAllFonts = {"fontN", "fontH", "fontP", "fontD"};

class ComboBoxTest : public ::testing::Test {
public:  // the table cases act on the fixture
    // The theme archive outlives every Load in a test. The first four combo.png sprites are the
    // box states normal, hover, open and disabled, and each is 100 x 20.
    ComboBoxTest()
        : theme({{"combo.png", SheetPng({{100, 20, kBoxColors[0]},
                                         {100, 20, kBoxColors[1]},
                                         {100, 20, kBoxColors[2]},
                                         {100, 20, kBoxColors[3]},
                                         {100, kItemHeight, kItem},
                                         {100, kItemHeight, kItemHighlighted}})},
                 {"main.png", SheetPng({{8, 8, kMainIcons[0]}, {8, 8, kMainIcons[1]}})},
                 {"items.png", SheetPng({{6, 6, kItemIcons[0]}, {6, 6, kItemIcons[1]}})}}) {}

    // The size is given as 100,0. The box's height of 20 must therefore come from the box sprite.
    // `attributes` is spliced into the tag, `fonts` becomes its children and `profile` goes inside
    // <profiles>. `y` moves the box's top for the list placement cases.
    static std::string Description(const std::string& fonts, const std::string& attributes = "",
                                   const std::string& profile = "", int y = kY) {
        return "<config><profiles>" + profile + "</profiles><combobox pt='" + std::to_string(kX) +
               "," + std::to_string(y) +
               "' size='100,0' func='language' textOffset='20,0' iconOffsetMain='2,2' "
               "iconOffsetItem='1,1' borderColor='" +
               ColorText(kBorder) + "' textureIconMain='main.png' textureIconItem='items.png' " +
               attributes + ">" + fonts + "</combobox></config>";
    }

    // Loads the combo box onto a fresh dialog of the size; on success fills in three items.
    bool Load(const std::string& xml, int width = 200, int height = 200) {
        // Drops the previous control before its host is replaced. Each load then gets a new host,
        // so commands, popups, capture and drawn text start empty.
        combo.reset();
        host = std::make_unique<TestHost>(width, height);
        pugi::xml_document document;
        const pugi::xml_node element = skin_testing::ParseElement(document, xml, "combobox");
        // The profiles node always exists, because Description always writes <profiles>, even when
        // it is empty.
        skin::LoadContext context{theme.Source(), &host->text,
                                  document.child("config").child("profiles")};
        combo = std::make_unique<CSkinComboBox>();
        // On failure the control stays alive without being added to the host, so callers can still
        // read LoadError().
        if (!combo->Load(element, context)) return false;
        host->Add(*combo);
        // The icon indices 0 and 1 pick the first and second icon sprites. "Other" gets -1, and
        // the tests expect no icon to be drawn for it.
        combo->AddItem("English", 0);
        combo->AddItem("Deutsch", 1);
        combo->AddItem("Other", -1);
        return true;
    }
    void LoadStandard(int y = kY, int height = 200) {
        // An ASSERT inside a helper returns only from the helper, so a failed load still reaches
        // the caller's next statement.
        ASSERT_TRUE(Load(Description(Fonts(kAllFonts), "texture='combo.png'", "", y), 200, height))
            << combo->LoadError();
        host->Paint();
    }
    void Click(int x, int y) {
        // Moving first lets the control see the pointer over the spot before the press, the same
        // way a real click arrives.
        host->MouseMove(x, y);
        host->MouseDown(x, y);
        host->MouseUp(x, y);
    }
    // The centre of list item `row` while the list is open.
    int ItemY(int row) const {
        // The 1 skips the list's top border line, and then the code steps whole items and adds
        // half an item. For a list at y 50, row 1 gives 50 + 1 + 12 + 6 = 69.
        return combo->ListRect().y + 1 + row * kItemHeight + kItemHeight / 2;
    }
    // Checks that every command carries the id 12370 and counts those whose notification is a
    // selection change. The bool adds as 0 or 1.
    int SelChanges() const {
        int count = 0;
        for (const auto& command : host->commands) {
            EXPECT_EQ(command.id, 12370);
            count += command.notification == skin::kNotifySelChange;
        }
        return count;
    }

    ThemeArchive theme;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<CSkinComboBox> combo;
};

// Each case starts a new Load, so a failed case leaves nothing behind for the next one.
TEST_F(ComboBoxTest, LoadsFontsFromElementOrProfileAndTakesTheBoxSpritesHeight) {
    const std::string texture = "texture='combo.png'";
    struct Case {
        const char* name;
        std::string xml;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"all four fonts on the element", Description(Fonts(kAllFonts), texture), true},
        {"fontH missing and no profile", Description(Fonts({"fontN", "fontP", "fontD"}), texture),
         false},
        {"fonts from the profile",
         Description("", texture + " profile='cp'", "<cp>" + Fonts(kAllFonts) + "</cp>"), true},
        {"only fontD, in the profile (the others copy it)",
         Description("", texture + " profile='cp'", "<cp>" + Fonts({"fontD"}) + "</cp>"), true},
        {"no fontD anywhere", Description(Fonts({"fontN"}), texture + " profile='cp'", "<cp/>"),
         false},
        {"no texture", Description(Fonts(kAllFonts)), false},
        {"texture that is not there", Description(Fonts(kAllFonts), "texture='none.png'"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error text is printed only if the load result differs from the expected one.
        ASSERT_EQ(Load(c.xml), c.loads) << combo->LoadError();
        if (!c.loads) {
            EXPECT_NE(combo->LoadError(), "");
            continue;
        }
        EXPECT_EQ(combo->Rect().width, 100);
        // The height is 20 even though the size attribute gave 0, so it is taken from the box
        // sprite.
        EXPECT_EQ(combo->Rect().height, 20);
        EXPECT_EQ(combo->ItemHeight(), kItemHeight);
    }
}

TEST_F(ComboBoxTest, ClosedBoxShowsItsStateTextAndIcon) {
    LoadStandard();
    // Item 1 ("Deutsch") has icon index 1, so the closed box should show kMainIcons[1].
    combo->Select(1);
    // Cleared so that only the text of the following paint is counted.
    host->text.drawn.clear();
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 50, kY + 10), Opaque(kBoxColors[0]));
    // iconOffsetMain puts the 8 x 8 icon at (12, 32), so the pixel at (13, 33) falls inside it.
    EXPECT_EQ(host->Pixel(kX + 3, kY + 3), Opaque(kMainIcons[1]));
    ASSERT_EQ(host->text.drawn.size(), 1u);
    EXPECT_EQ(host->text.drawn[0].text, "Deutsch");
    EXPECT_EQ(host->text.drawn[0].x, kX + 20);
    // The text is centred vertically in the 20-pixel box with the size-8 font: (20 - 8) / 2 = 6,
    // so it lands at y 36.
    EXPECT_EQ(host->text.drawn[0].y, kY + (20 - 8) / 2);
    EXPECT_EQ(host->text.drawn[0].color, ColorRefOf(kFontColors[2])) << "enabled: P colour";

    host->MouseMove(kX + 50, kY + 10);
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 50, kY + 10), Opaque(kBoxColors[1])) << "hover";

    // A press on the box opens it, and while it is open the box shows sprite 2.
    host->MouseDown(kX + 50, kY + 10);
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 50, kY + 10), Opaque(kBoxColors[2])) << "open";
    // Escape closes the list again, so the disabling below starts from a closed box.
    host->Key(platform::VK_ESCAPE);

    combo->SetEnabled(false);
    host->text.drawn.clear();
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 50, kY + 10), Opaque(kBoxColors[3])) << "disabled";
    ASSERT_EQ(host->text.drawn.size(), 1u);
    EXPECT_EQ(host->text.drawn[0].color, ColorRefOf(kFontColors[0])) << "disabled: N colour";
    host->MouseDown(kX + 50, kY + 10);
    EXPECT_FALSE(combo->IsOpen()) << "a disabled box does not open";

    // Item 2 has no icon. After the box is re-enabled and the pointer is moved away, the icon spot
    // must show the plain normal sprite.
    combo->Select(2);
    combo->SetEnabled(true);
    host->MouseMove(150, 150);
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 3, kY + 3), Opaque(kBoxColors[0])) << "an item without icon";
}

TEST_F(ComboBoxTest, OpeningShowsTheListAsAPopupBelowTheBox) {
    LoadStandard();
    combo->Select(1);
    // The press opens the list, and a release over the box itself leaves it open.
    Click(kX + 50, kY + 10);
    ASSERT_TRUE(combo->IsOpen());
    EXPECT_EQ(host->popups.size(), 1u);
    // The open combo box holds the pointer capture, so clicks outside the list still reach it.
    EXPECT_EQ(host->captured, combo.get());
    const ImageRect list = combo->ListRect();
    EXPECT_EQ(list.x, kX);
    EXPECT_EQ(list.y, kY + 20);
    EXPECT_EQ(list.width, 100);
    // Three items of 12 plus a 1-pixel border above and below: 3 * 12 + 2 = 38.
    EXPECT_EQ(list.height, 3 * kItemHeight + 2);

    host->text.drawn.clear();
    host->Paint();
    // The frame is sampled on the list's left edge and at its bottom-right corner, (109, 87).
    EXPECT_EQ(host->Pixel(list.x, list.y + 5), Opaque(kBorder)) << "frame";
    EXPECT_EQ(host->Pixel(list.x + 99, list.y + list.height - 1), Opaque(kBorder));
    EXPECT_EQ(host->Pixel(kX + 50, ItemY(0)), Opaque(kItem));
    EXPECT_EQ(host->Pixel(kX + 50, ItemY(1)), Opaque(kItemHighlighted)) << "the selection";
    // Items start inside the border at (list.x + 1, list.y + 1), and iconOffsetItem adds (1, 1).
    // The 6 x 6 icon of row 0 therefore covers (12, 52).
    EXPECT_EQ(host->Pixel(kX + 2, list.y + 2), Opaque(kItemIcons[0]));
    EXPECT_EQ(host->Pixel(kX + 2, list.y + 2 + kItemHeight), Opaque(kItemIcons[1]));
    std::vector<std::pair<std::string, skin::ColorRef>> texts;
    for (const auto& line : host->text.drawn) texts.emplace_back(line.text, line.color);
    // The box's own text is drawn first, in the P colour. The list items follow in D colour,
    // except the highlighted one, which uses H.
    const std::vector<std::pair<std::string, skin::ColorRef>> expected = {
        {"Deutsch", ColorRefOf(kFontColors[2])},  // the box itself
        {"English", ColorRefOf(kFontColors[3])},
        {"Deutsch", ColorRefOf(kFontColors[1])},  // highlighted: H
        {"Other", ColorRefOf(kFontColors[3])},
    };
    EXPECT_EQ(texts, expected);

    // Moving over a row moves only the highlight. The old row goes back to the plain item sprite,
    // and nothing is selected yet.
    host->MouseMove(kX + 50, ItemY(2));
    host->Paint();
    EXPECT_EQ(combo->Highlighted(), 2) << "the pointer moves the highlight";
    EXPECT_EQ(host->Pixel(kX + 50, ItemY(2)), Opaque(kItemHighlighted));
    EXPECT_EQ(host->Pixel(kX + 50, ItemY(1)), Opaque(kItem));
}

TEST_F(ComboBoxTest, ChoosingReportsOneChangeAndClosingWithoutOneReportsNone) {
    using namespace platform;
    struct Case {
        const char* name;
        std::function<void(ComboBoxTest&)> act;
        int selected;  // starting from item 0
        int changes;
    };
    // A full click on the box centre. A press followed by a release on the box leaves the list
    // open.
    auto open = [](ComboBoxTest& t) { t.Click(kX + 50, kY + 10); };
    const std::vector<Case> cases = {
        {"pointer on an item",
         [&](ComboBoxTest& t) {
             // The list spans y 50 to 88, and row 1's centre is at y 69.
             open(t);
             t.Click(kX + 50, t.ItemY(1));
         },
         1, 1},
        {"press on the box, release on an item",
         [&](ComboBoxTest& t) {
             // The pointer is held down from the box to row 2, and the release alone makes the
             // choice.
             t.host->MouseDown(kX + 50, kY + 10);
             t.host->MouseMove(kX + 50, t.ItemY(2));
             t.host->MouseUp(kX + 50, t.ItemY(2));
         },
         2, 1},
        {"keys in the open list, then Enter",
         [&](ComboBoxTest& t) {
             open(t);
             t.host->Key(VK_DOWN);
             t.host->Key(VK_DOWN);
             // From item 0, two Downs reach the last item. The third Down leaves the highlight at
             // 2.
             t.host->Key(VK_DOWN);  // stays on the last
             t.host->Key(VK_RETURN);
         },
         2, 1},
        {"End then Home in the open list: back where it was",
         [&](ComboBoxTest& t) {
             open(t);
             t.host->Key(VK_END);
             t.host->Key(VK_HOME);
             // Enter on the item that was already selected closes the list without a notification.
             t.host->Key(VK_RETURN);
         },
         0, 0},
        {"keys, then Escape",
         [&](ComboBoxTest& t) {
             open(t);
             t.host->Key(VK_DOWN);
             // Escape throws away the moved highlight, so the selection stays at 0.
             t.host->Key(VK_ESCAPE);
         },
         0, 0},
        {"click outside the list",
         [&](ComboBoxTest& t) {
             open(t);
             // Highlights row 2 first. The click at (180, 180) falls outside both the box and the
             // list, which covers x 10 to 110 and y 50 to 88, so it closes the list without
             // choosing.
             t.host->MouseMove(kX + 50, t.ItemY(2));
             t.Click(180, 180);
         },
         0, 0},
        {"click on the box again",
         [&](ComboBoxTest& t) {
             open(t);
             // A second click on the box closes the list without choosing.
             t.Click(kX + 50, kY + 10);
         },
         0, 0},
        {"the same item chosen",
         [&](ComboBoxTest& t) {
             open(t);
             t.Click(kX + 50, t.ItemY(0));
         },
         0, 0},
        {"Down on the closed box", [&](ComboBoxTest& t) { t.host->Key(VK_DOWN); }, 1, 1},
        {"End on the closed box", [&](ComboBoxTest& t) { t.host->Key(VK_END); }, 2, 1},
        {"Up at the first item", [&](ComboBoxTest& t) { t.host->Key(VK_UP); }, 0, 0},
        {"wheel towards the user on the closed box",
         [&](ComboBoxTest& t) { t.host->Wheel(kX + 50, kY + 10, -1); }, 1, 1},
        {"wheel in the open list, then Enter",
         [&](ComboBoxTest& t) {
             // The wheel is turned over the box, not over the list. Two notches towards the user
             // end on item 1 after Enter.
             open(t);
             t.host->Wheel(kX + 50, kY + 10, -2);
             t.host->Key(VK_RETURN);
         },
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new control. The zero-change cases show that Select(0) called from
        // code adds no selection-change command.
        LoadStandard();
        combo->Select(0);
        // Keys go to the focused control, so the key cases need this.
        host->Focus(*combo);
        c.act(*this);
        // Every way of closing must also remove the popup and release the capture.
        EXPECT_FALSE(combo->IsOpen());
        EXPECT_TRUE(host->popups.empty());
        EXPECT_EQ(host->captured, nullptr);
        EXPECT_EQ(combo->Selected(), c.selected);
        // The box's text has to follow the selection, whichever way the item was chosen.
        EXPECT_EQ(combo->Text(),
                  (std::vector<std::string>{"English", "Deutsch", "Other"}[c.selected]));
        EXPECT_EQ(SelChanges(), c.changes);
    }
}

TEST_F(ComboBoxTest, ChosenItemsIconAndTextShowInTheBox) {
    LoadStandard();
    combo->Select(0);
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 3, kY + 3), Opaque(kMainIcons[0]));
    Click(kX + 50, kY + 10);
    // Row 1 of the open list, "Deutsch", is chosen by the click, and the list closes.
    Click(kX + 50, ItemY(1));
    host->text.drawn.clear();
    host->Paint();
    EXPECT_EQ(host->Pixel(kX + 3, kY + 3), Opaque(kMainIcons[1]));
    // The dialog surface where the list was drawn reads 0 after the repaint.
    EXPECT_EQ(host->Pixel(kX + 50, ItemY(1)), 0u) << "the list is gone";
    ASSERT_EQ(host->text.drawn.size(), 1u);
    EXPECT_EQ(host->text.drawn[0].text, "Deutsch");
}

TEST_F(ComboBoxTest, ListOpensUpwardsOrShowsWhatFitsWhereTheDialogEnds) {
    // 38 pixels, the height of all three items with their border.
    const int listHeight = 3 * kItemHeight + 2;
    struct Case {
        const char* name;
        int y;       // the box's top
        int height;  // the dialog's
        int listY;
        int rows;
    };
    const std::vector<Case> cases = {
        {"room below", 30, 200, 50, 3},
        {"no room below, room above", 150, 180, 150 - listHeight, 3},
        {"room on neither side: the roomier one, clipped to whole items", 20, 60, 40, 1},
        {"more room above than below", 35, 65, 35 - (2 * kItemHeight + 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadStandard(c.y, c.height);
        Click(kX + 50, c.y + 10);
        ASSERT_TRUE(combo->IsOpen());
        EXPECT_EQ(combo->ListRect().y, c.listY);
        EXPECT_EQ(combo->ListRect().height, c.rows * kItemHeight + 2);
        // Keys still reach every item: the list scrolls to keep the highlight shown.
        host->Focus(*combo);
        host->Key(platform::VK_END);
        // End scrolls so that the last item is the bottom visible row. With one visible row the
        // top item is 2, and with three it is 0.
        EXPECT_EQ(combo->ListTop(), 3 - c.rows);
        host->Paint();
        EXPECT_EQ(host->Pixel(kX + 50, ItemY(c.rows - 1)), Opaque(kItemHighlighted));
        host->Key(platform::VK_RETURN);
        // Enter still chooses item 2, even when the clipped list showed only part of the items.
        EXPECT_EQ(combo->Selected(), 2);
    }
}

}  // namespace
