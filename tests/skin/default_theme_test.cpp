// The built-in themes as the build packs them: a description the dialog can be built from, with
// every page of the wizard and the controls the controller reaches by name, images that load,
// window shapes with round corners, and sprite sheets cut into the pieces their controls draw.
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "built_theme.h"
#include "skin/control_ids.h"
#include "skin/region.h"
#include "skin/sprites.h"
#include "skin/text.h"
#include "theme_drawing.h"

namespace {

using skin::Bitmap;
using skin_testing::BuiltTheme;

struct ThemeCase {
    const char* archive;
    bool singlePage;  // the installer is the single page (step 12) instead of the wizard
};

class DefaultThemeTest : public testing::TestWithParam<ThemeCase> {
protected:
    // ASSERT_NO_FATAL_FAILURE turns a fatal assertion inside Load into a fatal failure of SetUp,
    // so the test body does not run against a theme that failed to load.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(theme_.Load(GetParam().archive)); }

    // Collects the step children of the forms node in document order;
    // HasEveryStepWithTheControlsOfItsPage compares their count with the number of pages it
    // expects.
    std::vector<pugi::xml_node> Steps() const {
        std::vector<pugi::xml_node> steps;
        for (pugi::xml_node step : theme_.Forms().children("step")) steps.push_back(step);
        return steps;
    }
    // Matches the num attribute against the decimal text of the number, so step 12 needs num="12".
    // The first matching step is returned, and a null node is returned when none matches; callers
    // assert on it before use.
    pugi::xml_node Step(int number) const {
        return theme_.Forms().find_child_by_attribute("step", "num",
                                                      std::to_string(number).c_str());
    }
    // Every control element of every step, scroll bars not included.
    std::vector<pugi::xml_node> Controls() const {
        std::vector<pugi::xml_node> controls;
        for (const pugi::xml_node& step : Steps()) {
            // Only direct children of a step are collected, so a scroll element nested inside a
            // listbox is not in the list.
            for (pugi::xml_node control : step.children()) controls.push_back(control);
        }
        return controls;
    }

    BuiltTheme theme_;
};

// A pair that does not parse is reported as a non-fatal failure naming the element and the
// attribute, and the pair is still returned so the caller can go on checking.
skin::Pair PairOf(const pugi::xml_node& element, const char* name) {
    skin::Pair pair;
    EXPECT_TRUE(skin::ParsePair(element.attribute(name).as_string(), pair))
        << BuiltTheme::Describe(element) << " " << name;
    return pair;
}

// Wherever the controller expects a button, any of these three element names passes.
bool IsButtonFamily(const std::string& type) {
    return type == "button" || type == "buttontext" || type == "buttonicontext";
}

// What the controller expects a control of that name to be (it reaches check marks, lines,
// positions and texts through the control's own interface).
std::string ExpectedType(const std::string& func) {
    // The order of these tests matters. The "checkbox" substring is tested first, so
    // checkbox_extapp_1 and single_install_checkbox_guest are check boxes before the text_ and
    // single_install_text_ prefixes are reached.
    if (func.find("checkbox") != std::string::npos) return "checkbox";
    if (func == "terms" || func == "mblistbox" || func == "errors") return "listbox";
    if (func == "download_progress" || func == "progress_progress" ||
        func == "single_install_progress") {
        return "progress";
    }
    if (func == "language") return "combobox";
    if (func == "single_install_spriterange_wait") return "spriteRange";
    if (func == "single_install_sprite_hide") return "sprite";
    // The "_info" suffix covers headline_terms_info as well as download_info, progress_info and
    // firstpage_info.
    if (func == "folder" || func.ends_with("_info") || func.starts_with("headline_") ||
        func.starts_with("text_") || func.starts_with("single_install_text_")) {
        return "text";
    }
    // Anything not matched above, such as agree, next, mbox_ok or single_install_button_guest,
    // must be one of the button elements.
    return "button family";
}

TEST_P(DefaultThemeTest, KeepsTheControllerSettingsAndTheDialogFrame) {
    const pugi::xml_node common = theme_.Description().child("config").child("common");
    // The expected values are compared as strings. singlePageMode follows the theme case, and
    // MBLineLength must be exactly "40".
    const std::map<std::string, std::string> settings = {
        {"backNextArrowsInText", "true"},
        {"pageNumeration", "true"},
        {"singlePageMode", GetParam().singlePage ? "true" : "false"},
        {"MBLineLength", "40"}};
    // A missing setting element reads as an empty string, so it fails as a mismatch that is
    // labelled with the setting's name.
    for (const auto& [name, value] : settings) {
        EXPECT_EQ(common.child(name.c_str()).attribute("value").as_string(), value) << name;
    }
    const pugi::xml_node region = common.child("region");
    ASSERT_TRUE(region) << "without config/common/region the dialog is not built";
    bool useAlpha = false;
    // Both conditions must hold: the useAlpha value parses as a boolean, and that boolean is true.
    EXPECT_TRUE(skin::ParseBool(region.attribute("useAlpha").as_string(), useAlpha) && useAlpha);
    bool animation = false;
    EXPECT_TRUE(
        skin::ParseBool(common.child("animation").attribute("use").as_string(), animation) &&
        animation)
        << "the busy bars move only with the animation timer";
    // These three texts are direct children of the forms node, not of any step.
    for (const char* name : {"text_caption", "text_version", "text_step"}) {
        const pugi::xml_node text = theme_.Forms().child(name);
        EXPECT_TRUE(text) << name;
        EXPECT_FALSE(text.attribute("func")) << name << " is found by its element, not a func";
    }
    // The step background sprite must decode to a non-empty image.
    EXPECT_FALSE(theme_.Image(theme_.Forms().child("sprite_stepbg"), "img").Empty());
}

TEST_P(DefaultThemeTest, HasEveryStepWithTheControlsOfItsPage) {
    std::map<int, std::vector<std::string>> pages = {
        {1, {"terms", "agree", "disagree", "close", "headline_terms_info"}},
        {2,
         {"folder", "change_folder", "checkbox_guest", "portable_help", "back", "next",
          "cancel_destfolder", "text_programwill", "headline_dest_info"}},
        {3, {"download_info", "download_progress", "cancel_download", "headline_download_info"}},
        {4,
         {"text_downloadcompleted", "text_clicklaunch", "launch", "headline_download_launch_info"}},
        {5, {"mblistbox", "mbox_yes", "mbox_no", "mbox_ok", "mbox_retry", "mbox_cancel"}},
        {6, {"text_wantuninstall", "uninstall", "cancelUninstall", "headline_uninstall_info"}},
        {7, {"errors", "close_uninstall", "headline_uninstall_close_info"}},
        {8,
         {"checkbox_icon_desktop", "checkbox_icon_startmenu", "checkbox_icon_programs",
          "back_icons", "next_icons", "cancel_icons", "headline_icons_info"}},
        {9, {"progress_info", "progress_progress", "cancel_progress", "headline_progress_info"}},
        {10,
         {"checkbox_extapp_1", "checkbox_extapp_2", "checkbox_extapp_3", "button_extapp_help_1",
          "button_extapp_help_2", "button_extapp_help_3", "back_extapp", "next_extapp",
          "cancel_extapp", "headline_extapp_info"}},
        {11, {"firstpage_info", "headline_firstpage_info", "cancel_firstpage"}},
        {12, {"language"}},
    };
    // The single page holds every control named single_install_*.
    for (int id = kClose; id <= kTextWantuninstall; ++id) {
        // Ids in the range from kClose to kTextWantuninstall that have no name yield nullptr and
        // are skipped. Every named id that starts with single_install_ is added to page 12's
        // expected list.
        const char* name = ControlName(id);
        if (name != nullptr && std::string(name).starts_with("single_install_")) {
            pages[12].push_back(name);
        }
    }
    // The map holds 12 pages, so the theme must have exactly 12 step elements. A missing or extra
    // step stops the test before any per-page check runs.
    ASSERT_EQ(Steps().size(), pages.size()) << "one step element per page";
    for (const auto& [number, funcs] : pages) {
        SCOPED_TRACE("step " + std::to_string(number));
        const pugi::xml_node step = Step(number);
        ASSERT_TRUE(step);
        // found maps each func name to its first element. emplace returns false for a repeated
        // name, which is reported while the first element is kept.
        std::map<std::string, pugi::xml_node> found;
        for (pugi::xml_node control : step.children()) {
            const std::string func = control.attribute("func").as_string();
            // Unnamed children, such as decoration sprites, are not looked up by the controller
            // and are skipped here.
            if (func.empty()) continue;
            EXPECT_TRUE(found.emplace(func, control).second)
                << func << " twice: the controller reaches only the first";
        }
        for (const std::string& func : funcs) {
            const auto it = found.find(func);
            // A missing control is recorded with ADD_FAILURE and the loop continues, so one run
            // reports every missing name on the page.
            if (it == found.end()) {
                ADD_FAILURE() << func << " is missing";
                continue;
            }
            const std::string type = it->second.name();
            const std::string expected = ExpectedType(func);
            // Controls that fall through to "button family" accept any of the three button element
            // names. Every other control must use exactly the element name ExpectedType gives.
            if (expected == "button family") {
                EXPECT_TRUE(IsButtonFamily(type)) << func << " is a " << type;
            } else {
                EXPECT_EQ(type, expected) << func;
            }
        }
    }
}

TEST_P(DefaultThemeTest, EveryFuncNameIsAControlId) {
    // This checks the other direction from the page test: every named control in any step must map
    // to a controller id.
    for (const pugi::xml_node& control : Controls()) {
        const std::string func = control.attribute("func").as_string();
        const std::string type = control.name();
        if (func.empty()) {
            // Only decoration may go without a name: the controller never reaches it.
            EXPECT_TRUE(type == "sprite" || type == "spriteRange") << BuiltTheme::Describe(control);
            continue;
        }
        // ControlIdByName returns -1 for a name it does not know, so a misspelt func would leave
        // the control unreachable.
        EXPECT_NE(ControlIdByName(func.c_str()), -1) << func;
    }
}

// A control that cannot open its font is left out of its step (button family, check box and
// combo box need their D font at least; texts and lists read theirs from their attributes).
TEST_P(DefaultThemeTest, ControlsThatDrawTextHaveTheirFonts) {
    std::vector<pugi::xml_node> controls = Controls();
    for (const char* name : {"text_caption", "text_version", "text_step"}) {
        // The three caption texts are not in any step, so they are added to the list here by hand.
        controls.push_back(theme_.Forms().child(name));
    }
    for (const pugi::xml_node& control : controls) {
        const std::string type = control.name();
        // The lookup is built from the control and the theme's profiles, so font settings may come
        // from either source.
        const skin::Lookup lookup(control, theme_.Profiles());
        skin::FontSpec spec;
        skin::TextCase textCase;
        // Texts, lists and the text_ caption elements must yield a complete font spec from their
        // own lookup.
        if (type == "text" || type == "listbox" || type.starts_with("text_")) {
            EXPECT_TRUE(skin::ReadFontSpec(lookup, spec, textCase))
                << BuiltTheme::Describe(control);
        } else if (type == "buttontext" || type == "buttonicontext" || type == "checkbox" ||
                   type == "combobox") {
            // Although a D font is the minimum, the test demands all four state children, N, H, P
            // and D. Each one is parsed alone with an empty profile list. Other control types are
            // not checked here.
            for (const char* state : {"fontN", "fontH", "fontP", "fontD"}) {
                const pugi::xml_node font = lookup.Child(state);
                EXPECT_TRUE(font && skin::ReadFontSpec(skin::Lookup(font, {}), spec, textCase))
                    << BuiltTheme::Describe(control) << " " << state;
            }
        }
    }
}

TEST_P(DefaultThemeTest, EveryImageAttributeNamesAMemberThatDecodes) {
    const std::set<std::string> imageAttributes = {"img",
                                                   "imgDown",
                                                   "imgBg",
                                                   "imgBar",
                                                   "texture",
                                                   "textureIcon",
                                                   "textureIconItem",
                                                   "textureIconMain",
                                                   "imgItemH",
                                                   "imgN",
                                                   "imgH",
                                                   "imgP",
                                                   "imgD",
                                                   "imgBtnUpN",
                                                   "imgBtnUpH",
                                                   "imgBtnUpP",
                                                   "imgBtnDnN",
                                                   "imgBtnDnH",
                                                   "imgBtnDnP",
                                                   "imgThumb"};
    // images counts every attribute that was loaded. The check at the end keeps an empty or
    // unreadable description from passing with no images.
    int images = 0;
    for (const pugi::xpath_node& node : theme_.Description().select_nodes("//*")) {
        const pugi::xml_node element = node.node();
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const std::string name = attribute.name();
            const std::string value = attribute.as_string();
            // A button's text is its caption sheet.
            const bool image = imageAttributes.count(name) != 0 ||
                               (name == "text" && std::string(element.name()) == "button");
            if (!image) {
                // A misspelt attribute would leave its control without the image.
                EXPECT_FALSE(value.ends_with(".png") && !name.ends_with("_a"))
                    << BuiltTheme::Describe(element) << " " << name << "=\"" << value
                    << "\" is not read as an image";
                continue;
            }
            Bitmap bitmap;
            std::string error;
            // Each image attribute is loaded the way the skin loads it, from this element and the
            // theme source. The error text is appended to the failure message.
            EXPECT_TRUE(skin::LoadSkinImage(name.c_str(), element, bitmap, theme_.Source(), &error))
                << BuiltTheme::Describe(element) << " " << name << ": " << error;
            ++images;
        }
    }
    EXPECT_GT(images, 0);
}

TEST_P(DefaultThemeTest, StepImagesShapeARoundedWindow) {
    // alphaSense starts at 50, and the return value of ParseInt is ignored.
    int alphaSense = 50;
    skin::ParseInt(theme_.Description()
                       .child("config")
                       .child("common")
                       .child("region")
                       .attribute("alphaSense")
                       .as_string(),
                   alphaSense);
    for (const pugi::xml_node& step : Steps()) {
        SCOPED_TRACE(BuiltTheme::Describe(step));
        const Bitmap image = theme_.Image(step, "img");
        ASSERT_FALSE(image.Empty());
        skin::Region region;
        // The threshold is passed as the 8-bit alpha value that RegionFromAlpha takes.
        ASSERT_TRUE(skin::RegionFromAlpha(image, static_cast<std::uint8_t>(alphaSense), region));
        EXPECT_FALSE(region.IsEmpty());
        EXPECT_TRUE(region.Contains(image.width / 2, image.height / 2));
        // w and h are the indices of the last column and the last row, not the image size.
        const int w = image.width - 1, h = image.height - 1;
        for (const auto& [x, y] : {std::pair{0, 0}, {w, 0}, {0, h}, {w, h}}) {
            // Each pixel takes four bytes, with alpha at offset 3, so the top-right corner reads
            // byte 4*w+3 of row 0. Each corner must be fully transparent and outside the region,
            // which is what makes the window corners round.
            EXPECT_EQ(image.Row(y)[x * 4 + 3], 0) << "corner " << x << "," << y;
            EXPECT_FALSE(region.Contains(x, y)) << "corner " << x << "," << y;
        }
        // Controls lie on the image (size variants crop it from the bottom).
        for (pugi::xml_node control : step.children()) {
            const skin::Pair pt = PairOf(control, "pt");
            skin::Pair size;
            // The size is optional here and its parse result is ignored; only pt must parse.
            skin::ParsePair(control.attribute("size").as_string(), size);
            // For example, a control at pt 300,200 with size 50,20 needs an image at least 350
            // wide and 220 high.
            EXPECT_TRUE(pt.x >= 0 && pt.y >= 0 && pt.x + size.x <= image.width &&
                        pt.y + size.y <= image.height)
                << BuiltTheme::Describe(control) << " reaches outside the step";
        }
    }
}

TEST_P(DefaultThemeTest, SinglePageCollapsesToItsFirstVariantAndExpandsToItsFourth) {
    const pugi::xml_node step = Step(12);
    ASSERT_TRUE(step);
    const Bitmap image = theme_.Image(step, "img");
    ASSERT_FALSE(image.Empty());
    // The details switch selects variant 3 (on) and 0 (off); every variant must be kept, that
    // is fit the image, or the indices after it shift.
    std::vector<skin::Pair> variants;
    // Reads size0, size1 and so on, stopping at the first missing index.
    for (int n = 0; step.attribute(("size" + std::to_string(n)).c_str()); ++n) {
        const skin::Pair size = PairOf(step, ("size" + std::to_string(n)).c_str());
        EXPECT_TRUE(size.x > 0 && size.y > 0 && size.x <= image.width && size.y <= image.height)
            << "size" << n << " is not kept";
        variants.push_back(size);
    }
    // At least four variants are needed, so that index 3, the expanded page, exists.
    ASSERT_GE(variants.size(), 4u);
    const skin::Pair collapsed = variants[0], expanded = variants[3];
    EXPECT_LT(collapsed.y, expanded.y);
    // as_int returns 0 when "down" is absent, so a missing attribute fails the next check.
    const int down = step.attribute("down").as_int();
    EXPECT_GT(down, 0) << "the bottom edge must follow the crop";

    // What the details switch shows and hides may lie below the collapsed page; everything else
    // must be above its bottom strip.
    const std::set<std::string> details = {
        "single_install_checkbox_icon_desktop",  "single_install_checkbox_icon_startmenu",
        "single_install_checkbox_icon_programs", "single_install_text_create_shortcuts",
        "single_install_text_client_parametrs",  "single_install_checkbox_guest",
        "single_install_button_guest",           "single_install_sprite_hide"};
    for (pugi::xml_node control : step.children()) {
        const std::string func = control.attribute("func").as_string();
        skin::Pair size;
        skin::ParsePair(control.attribute("size").as_string(), size);
        // The bottom of a control is its pt.y plus its size.y. For example, pt 10,300 with size
        // 20,15 gives 315, which must not pass the limit chosen below.
        const int bottom = PairOf(control, "pt").y + size.y;
        if (details.count(func) != 0) {
            // Details controls only have to fit the expanded page, minus its bottom strip of
            // "down" pixels. Every other control must fit the collapsed page.
            EXPECT_LE(bottom, expanded.y - down) << func;
        } else {
            EXPECT_LE(bottom, collapsed.y - down) << func << " is cut off while collapsed";
        }
    }
}

TEST_P(DefaultThemeTest, SpriteSheetsHoldThePiecesTheirControlsDraw) {
    std::vector<pugi::xml_node> controls = Controls();
    for (const pugi::xml_node& control : controls) {
        SCOPED_TRACE(BuiltTheme::Describe(control));
        const std::string type = control.name();
        if (type == "checkbox") {
            const std::vector<Bitmap> sprites = theme_.Sprites(control, "texture");
            // A check box sheet has eight pieces of one size: four states, each unchecked and
            // checked.
            ASSERT_EQ(sprites.size(), 8u) << "four states, unchecked and checked";
            for (const Bitmap& sprite : sprites) {
                EXPECT_EQ(sprite.width, sprites[0].width);
                EXPECT_EQ(sprite.height, sprites[0].height);
            }
        } else if (IsButtonFamily(type)) {
            const std::vector<Bitmap> sprites = theme_.Sprites(control, "texture");
            // A button sheet holds either 4 whole-state images or 36 pieces, which is 9 slices for
            // each of 4 states.
            ASSERT_TRUE(sprites.size() == 36 || sprites.size() == 4) << sprites.size();
            // Each state's slices have the sizes of the normal state's, in the same order.
            for (std::size_t k = 0; k < sprites.size(); ++k) {
                // Every piece is compared with the piece at the same position in the normal state.
                // With 36 pieces, sprite 13 is compared with sprite 4; with 4 pieces, every piece
                // is compared with sprite 0.
                const Bitmap& first = sprites[k % (sprites.size() / 4)];
                EXPECT_EQ(sprites[k].width, first.width) << "sprite " << k;
                EXPECT_EQ(sprites[k].height, first.height) << "sprite " << k;
            }
            // Among the nine slices of a state, the top edge (1) must match the height of corner
            // 0. The left edge (3) and the far corner (8) must match its width.
            if (sprites.size() == 36) {
                EXPECT_EQ(sprites[1].height, sprites[0].height) << "top edge";
                EXPECT_EQ(sprites[3].width, sprites[0].width) << "left edge";
                EXPECT_EQ(sprites[8].width, sprites[0].width) << "corners";
            }
            // Buttons take the pointer only on fully opaque pixels of their normal look.
            skin::Pair size;
            // The size comes from whichever element Holder returns for the "size" attribute.
            // Without a parsable size, the button is drawn at the natural size of its first piece.
            const pugi::xml_node sized = theme_.Holder(control, "size");
            if (!sized || !skin::ParsePair(sized.attribute("size").as_string(), size)) {
                size = {sprites[0].width, sprites[0].height};
            }
            Bitmap drawn = Bitmap::Make(size.x, size.y);
            // State 0, the normal look, is drawn into a fresh bitmap. A threshold of 255 then
            // keeps only fully opaque pixels, so the centre pixel must be fully opaque.
            skin_testing::DrawButtonState(drawn, {0, 0, size.x, size.y}, sprites, 0);
            skin::Region shape;
            ASSERT_TRUE(skin::RegionFromAlpha(drawn, 255, shape));
            EXPECT_TRUE(shape.Contains(size.x / 2, size.y / 2)) << "the centre is not clickable";
        } else if (type == "listbox") {
            const pugi::xml_node scroll = control.child("scroll");
            ASSERT_TRUE(scroll) << "lists need a scroll bar";
            const std::vector<Bitmap> sprites = theme_.Sprites(scroll, "texture");
            ASSERT_EQ(sprites.size(), 8u) << "arrows in three states each, track, thumb";
            // The sheet order is up arrow at 0 to 2, down arrow at 3 to 5, then track at 6 and
            // thumb at 7.
            const Bitmap &up = sprites[0], &down = sprites[3], &track = sprites[6],
                         &thumb = sprites[7];
            // For example, arrows 15 high with a track 170 high fit only a list 200 high.
            EXPECT_EQ(up.height + track.height + down.height, PairOf(control, "size").y)
                << "the scroll bar is as high as its list";
            for (const Bitmap& sprite : sprites) EXPECT_EQ(sprite.width, track.width);
            EXPECT_LT(thumb.height, track.height) << "the thumb needs room to travel";
            // The list also needs its item highlight image, imgItemH.
            EXPECT_FALSE(theme_.Image(control, "imgItemH").Empty());
        } else if (type == "combobox") {
            const std::vector<Bitmap> sprites = theme_.Sprites(control, "texture");
            ASSERT_GE(sprites.size(), 6u) << "four box states and two item looks";
            // The four box states (0 to 3) share one height, and the two item looks (4 and 5)
            // share another.
            for (int k : {1, 2, 3}) EXPECT_EQ(sprites[k].height, sprites[0].height);
            EXPECT_EQ(sprites[5].height, sprites[4].height);
            // The built-in languages use icon indices 0 and 1.
            EXPECT_GE(theme_.Sprites(control, "textureIconMain").size(), 2u);
            EXPECT_GE(theme_.Sprites(control, "textureIconItem").size(), 2u);
        } else if (type == "progress") {
            const Bitmap background = theme_.Image(control, "imgBg");
            const Bitmap bar = theme_.Image(control, "imgBar");
            // The bar is drawn over the background, so it must have exactly the background's size.
            EXPECT_EQ(bar.width, background.width);
            EXPECT_EQ(bar.height, background.height);
        } else if (type == "spriteRange") {
            const Bitmap background = theme_.Image(control, "imgBg");
            const Bitmap bar = theme_.Image(control, "imgBar");
            // The sprite range bar must be narrower than its background, so it has room to sweep
            // across it.
            EXPECT_LT(bar.width, background.width) << "the bar needs a range to sweep";
        }
    }
}

// Every test runs once for each built-in archive, and the name generator below names the two runs
// Talvora and Compact.
INSTANTIATE_TEST_SUITE_P(BuiltIn, DefaultThemeTest,
                         testing::Values(ThemeCase{"Talvora.rar", false},
                                         ThemeCase{"TalvoraCompact.rar", true}),
                         [](const testing::TestParamInfo<ThemeCase>& info) {
                             return info.param.singlePage ? "Compact" : "Talvora";
                         });

}  // namespace
