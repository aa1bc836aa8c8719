// The dialog engine: building from the description (error codes, limits, size variants, left-out
// controls), showing steps with their shape, counter and controls, painting with the bottom
// strip, routing of input, commands, keys, timers and the controller's messages.
#include "skin/skin_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "box_text_renderer.h"
#include "platform/ui/window_input.h"
#include "support/png_writer.h"
#include "test_controls.h"
#include "theme_archive.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;
using skin::SkinDialog;
using skin_testing::MakeTestControl;
using skin_testing::TestControl;
using skin_testing::TestRange;

// Colours are written as Pixel() packs them, alpha first; kGrey is the opaque 128 grey of
// small.png and of tall.png's body.
constexpr std::uint32_t kGrey = 0xFF808080;
// Opaque red in the same packing; it appears only where tall.png's last two rows are drawn, so it
// marks the bottom strip.
constexpr std::uint32_t kRed = 0xFFFF0000;

// Stands in for the platform window: every call the dialog makes on it is counted or stored, so
// tests can check shapes, centring, timers and the clipboard after driving the dialog.
class RecordingWindow : public skin::DialogWindow {
public:
    // One SetShape call as received: the region together with the window size it was set for.
    struct ShapeSet {
        skin::Region shape;
        int width;
        int height;
    };
    void Damaged() override { ++damaged; }
    void SetShape(const skin::Region& shape, int width, int height) override {
        shapes.push_back({shape, width, height});
    }
    void CenterOnScreen() override { ++centred; }
    void StartTimer(std::uintptr_t id, std::uint32_t ms) override { timers.push_back({id, ms}); }
    void StopTimer(std::uintptr_t id) override { stopped.push_back(id); }
    // Returns whatever SetClipboardText stored last, and an empty string before any set.
    std::string ClipboardText() override { return clipboard; }
    void SetClipboardText(std::string_view utf8) override { clipboard = utf8; }

    int damaged = 0;
    int centred = 0;
    // Kept in call order, so back() is the shape of the last step shown.
    std::vector<ShapeSet> shapes;
    // Pairs of timer id and interval in milliseconds, one per StartTimer call.
    std::vector<std::pair<std::uintptr_t, std::uint32_t>> timers;
    std::vector<std::uintptr_t> stopped;
    std::string clipboard;
};

// RGBA bytes of a solid image.
std::string SolidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    // Four bytes per pixel, always with alpha 255, so the decoded image has no transparent pixel
    // and its alpha shape is the whole rectangle.
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return testing_support::EncodeRgbaPng(width, height, rgba);
}

// 452x461 grey with a transparent top-left pixel and the last two rows red.
std::string TallStepPng() {
    constexpr int kWidth = 452;
    constexpr int kHeight = 461;
    std::vector<std::uint8_t> rgba;
    // Four bytes for each of the 452 * 461 pixels.
    rgba.reserve(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // This single transparent pixel lets the tests tell a shape built from alpha, which
            // leaves out 0,0, from a plain rectangle.
            if (x == 0 && y == 0) {
                rgba.insert(rgba.end(), {0, 0, 0, 0});
            } else if (y >= kHeight - 2) {
                rgba.insert(rgba.end(), {255, 0, 0, 255});
            } else {
                rgba.insert(rgba.end(), {128, 128, 128, 255});
            }
        }
    }
    return testing_support::EncodeRgbaPng(kWidth, kHeight, rgba);
}

const skin_testing::ThemeArchive& Theme() {
    static const skin_testing::ThemeArchive theme({
        {"small.png", SolidPng(40, 30, 128, 128, 128)},
        {"other.png", SolidPng(60, 50, 0, 0, 255)},
        {"tall.png", TallStepPng()},
    });
    return theme;
}

// A dialog built from a description over the shared theme.
class Built {
public:
    // Parses the description, creates the dialog over the recording window, the text renderer and
    // the shared theme, installs the hooks, and builds last; a BuildError thrown by BuildForm
    // leaves this constructor, which the build tests catch.
    explicit Built(const std::string& xml, skin::DialogTexts texts = {}) {
        EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
        dialog = std::make_unique<SkinDialog>(window, text, Theme().Source(), MakeTestControl);
        // Hooks in order: a click records the control id, a selection change records the raw
        // wParam, a controller message is answered with 7, and a timer records its id and is
        // claimed when swallowTimers is set.
        dialog->SetHooks({[this](int id) { clicks.push_back(id); },
                          [this](WPARAM w) { selChanges.push_back(w); },
                          [this](UINT m, WPARAM, LPARAM) {
                              hooked.push_back(m);
                              // Seven differs from Send's starting -1 and from 0, so a test can
                              // see that the hook's answer became the message result.
                              return LRESULT{7};
                          },
                          [this](std::uintptr_t id) {
                              timerIds.push_back(id);
                              return swallowTimers;
                          }});
        dialog->BuildForm(document, texts);
    }

    // Searches the controls of every step, shown or not, and expects a TestControl, which is what
    // MakeTestControl produces; a missing id is reported with the id.
    TestControl& Control(int id) {
        auto* control = dynamic_cast<TestControl*>(dialog->FindControl(id));
        EXPECT_NE(control, nullptr) << id;
        return *control;
    }
    // The result starts at -1 so an answer the dialog never set stays visible; a message the
    // dialog does not handle is reported as a failure.
    LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) {
        LRESULT result = -1;
        EXPECT_TRUE(dialog->HandleMessage(message, w, l, result)) << message;
        return result;
    }
    // Packs x and y into lParam with the platform's point packing; wParam is 0.
    void Mouse(UINT message, int x, int y) { Send(message, 0, platform::MakePointParam(x, y)); }
    // Reads the frame as last composed; bytes are stored blue first, so byte 2 is red, e.g. a
    // frame pixel {0, 0, 255, 255} reads 0xFFFF0000, which is kRed. There is no bounds check: x
    // and y must lie inside Frame().
    std::uint32_t Pixel(int x, int y) const {
        const std::uint8_t* p = dialog->Frame().Row(y) + x * 4;
        return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[1]} << 8) | p[0];
    }

    pugi::xml_document document;
    RecordingWindow window;
    skin_testing::BoxTextRenderer text;
    // Declared after window and text, so it is destroyed before them; its destructor stops the
    // animation timer on the window, which must still exist at that point.
    std::unique_ptr<SkinDialog> dialog;
    std::vector<int> clicks;
    std::vector<WPARAM> selChanges;
    std::vector<UINT> hooked;
    std::vector<std::uintptr_t> timerIds;
    // The timer hook's answer; false lets the dialog go on handling the tick itself.
    bool swallowTimers = false;
};

// The default common part is a bare region element, which building requires: without one the build
// fails with code 0.
std::string Description(const std::string& forms, const std::string& common = "<region/>") {
    return "<config><common>" + common + "</common><forms>" + forms + "</forms></config>";
}

// Two steps: step 1 with next (12350) and a hidden back (12349), step 2 with close (12345).
const std::string kTwoSteps = Description(
    R"(<step num="1" img="small.png">
         <button func="next" pt="10,10" size="10,10" color="0,255,0" corner="3" capture="1"/>
         <button func="back" pt="0,0" size="5,5" visible="false"/>
       </step>
       <step num="2" img="other.png"><button func="close" pt="1,1" size="4,4"/></step>)");

// Each case must throw BuildError; the code tells the kind of failure (0 region, 1 step, 3 step
// attributes or image, 4 control geometry) and the reason names the offending element, attribute
// or value.
TEST(SkinDialogBuildTest, FailuresCarryTheirCodeAndCause) {
    struct Case {
        const char* what;
        std::string xml;
        int code;
        const char* cause;
    };
    const Case cases[] = {
        {"no region element", "<config><forms><step num='1' img='small.png'/></forms></config>", 0,
         "region"},
        {"no step element", Description(""), 1, "step"},
        {"a step without number", Description("<step img='small.png'/>"), 3, "num"},
        {"a step whose image is missing", Description("<step num='1' img='none.png'/>"), 3,
         "none.png"},
        {"a step without image", Description("<step num='1'/>"), 3, "img"},
        {"a control beyond the window's coordinates",
         Description("<step num='1' img='small.png'><button pt='40000,0' size='5,5'/></step>"), 4,
         "40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Built built(c.xml);
            // Reached only if building did not throw.
            ADD_FAILURE() << "built";
        } catch (const skin::BuildError& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(e.reason.find(c.cause), std::string::npos) << e.reason;
        }
    }
}

// The slider element is unknown and the agree button fails to create, so only next is kept;
// neither back's id (12349) nor agree's (12348) gets registered.
TEST(SkinDialogBuildTest, UnknownAndFailingControlsAreLeftOut) {
    Built built(Description(R"(<step num="1" img="small.png">
        <slider func="back" pt="0,0" size="5,5"/>
        <button func="agree" fail="1"/>
        <button func="next" pt="1,1" size="5,5"/>
      </step>)"));
    const skin::CSkinForm& step = *built.dialog->Steps().at(0);
    ASSERT_EQ(step.ControlCount(), 1);
    EXPECT_EQ(step.Control(0)->Id(), 12350);
    // Asking past the last control gives nullptr rather than failing.
    EXPECT_EQ(step.Control(1), nullptr);
    EXPECT_EQ(built.dialog->FindControl(12349), nullptr);
    EXPECT_EQ(built.dialog->FindControl(12348), nullptr);
}

// Each case builds a one-step dialog with the given common part. timerElapse is held in range: 5
// is raised to 10 and 9000 lowered to 5000. alphaSense 300, alphaStep 200, alphaLow 300, negative
// and non-numeric values fall back to the defaults 50, 20 and 127. use='1' counts as on, and
// use='false' keeps the timer off.
TEST(SkinDialogBuildTest, RegionAndAnimationValuesAreHeldInTheirLimits) {
    struct Case {
        std::string common;
        int alphaSense;
        bool animation;
        int timerElapse;
        int alphaStep;
        int alphaLow;
    };
    const Case cases[] = {
        {"<region alphaSense='300'/><animation use='true' timerElapse='5' alphaStep='200' "
         "alphaLow='300'/>",
         50, true, 10, 20, 127},
        {"<region alphaSense='7'/><animation use='1' timerElapse='9000' alphaStep='3' "
         "alphaLow='0'/>",
         7, true, 5000, 3, 0},
        {"<region alphaSense='-1'/><animation use='true' alphaStep='-1' alphaLow='x'/>", 50, true,
         10, 20, 127},
        {"<region/><animation use='false' timerElapse='100'/>", 50, false, 10, 20, 127},
        {"<region/>", 50, false, 10, 20, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.common);
        Built built(Description("<step num='1' img='small.png'/>", c.common));
        EXPECT_EQ(built.dialog->Shape().alphaSense, c.alphaSense);
        const skin::AnimationSettings& animation = built.dialog->Animation();
        EXPECT_EQ(animation.on, c.animation);
        if (c.animation) {
            EXPECT_EQ(animation.timerElapse, c.timerElapse);
            EXPECT_EQ(animation.alphaStep, c.alphaStep);
            EXPECT_EQ(animation.alphaLow, c.alphaLow);
            // With animation on, building starts exactly one timer: kAnimationTimer at the
            // timerElapse interval.
            ASSERT_EQ(built.window.timers.size(), 1u);
            EXPECT_EQ(built.window.timers[0].first, SkinDialog::kAnimationTimer);
            EXPECT_EQ(built.window.timers[0].second, static_cast<std::uint32_t>(c.timerElapse));
            // Destroying the dialog must stop that same timer.
            built.dialog.reset();
            EXPECT_EQ(built.window.stopped,
                      std::vector<std::uintptr_t>{SkinDialog::kAnimationTimer});
        } else {
            EXPECT_TRUE(built.window.timers.empty());
        }
    }
}

// The step declares a two-row bottom strip and four sizes. 452x260 is kept as variant 0; 500x100
// is wider than the 452-pixel image and 452x0 is empty, so both are dropped; 452x190 is kept as
// variant 1.
const std::string kTallStep = Description(
    R"(<step num="1" img="tall.png" down="2" size0="452,260" size1="500,100" size2="452,0"
             size3="452,190"/>)");

TEST(SkinDialogStepTest, SizeVariantsCropTheStepAndKeepTheBottomStrip) {
    Built built(kTallStep);
    const skin::CSkinForm& step = *built.dialog->Steps().at(0);
    // The too wide and the empty variants are skipped; the last one keeps index 1.
    ASSERT_EQ(step.SizeVariants().size(), 2u);

    // A size variant gives a plain rectangle as the shape, even though the image's pixel 0,0 is
    // transparent.
    built.dialog->ShowStep(1, 0);
    ASSERT_EQ(built.window.shapes.size(), 1u);
    EXPECT_EQ(built.window.shapes[0].width, 452);
    EXPECT_EQ(built.window.shapes[0].height, 260);
    EXPECT_EQ(built.window.shapes[0].shape, skin::Region::FromRect(0, 0, 452, 260));
    built.dialog->Compose();
    ASSERT_EQ(built.dialog->Frame().height, 260);
    // Cropped to 260 rows, the image's top rows fill down to row 257, and the two strip rows 459
    // and 460 are drawn at 258 and 259 across the full width.
    EXPECT_EQ(built.Pixel(5, 257), kGrey);
    EXPECT_EQ(built.Pixel(5, 258), kRed);
    EXPECT_EQ(built.Pixel(451, 259), kRed);

    // Variant 1 crops to 190 rows: grey ends at row 187, and red takes rows 188 and 189.
    built.dialog->ShowStep(1, 1);
    EXPECT_EQ(built.window.shapes.back().height, 190);
    EXPECT_EQ(built.window.shapes.back().shape, skin::Region::FromRect(0, 0, 452, 190));
    built.dialog->Compose();
    EXPECT_EQ(built.Pixel(5, 187), kGrey);
    EXPECT_EQ(built.Pixel(5, 188), kRed);
}

TEST(SkinDialogStepTest, NoVariantKeepsTheFullImageAndItsAlphaShape) {
    Built built(kTallStep);
    // Index -1 picks no variant: the full 452x461 image is shown, with a shape built from its
    // alpha.
    built.dialog->ShowStep(1, -1);
    ASSERT_EQ(built.window.shapes.size(), 1u);
    const RecordingWindow::ShapeSet& set = built.window.shapes[0];
    EXPECT_EQ(set.width, 452);
    EXPECT_EQ(set.height, 461);
    EXPECT_FALSE(set.shape.Contains(0, 0)) << "transparent pixel";
    EXPECT_TRUE(set.shape.Contains(1, 0));
    EXPECT_TRUE(set.shape.Contains(451, 460));
    built.dialog->Compose();
    EXPECT_EQ(built.Pixel(5, 459), kRed) << "the strip is where it always was";
}

TEST(SkinDialogStepTest, WithoutAlphaTheShapeIsTheWholeImage) {
    // With useAlpha false the shape is the image rectangle despite the transparent pixel; variant
    // 0 of a step that declares no sizes still shows the full image.
    Built built(Description("<step num='1' img='tall.png'/>", "<region useAlpha='false'/>"));
    built.dialog->ShowStep(1, 0);
    ASSERT_EQ(built.window.shapes.size(), 1u);
    EXPECT_EQ(built.window.shapes[0].shape, skin::Region::FromRect(0, 0, 452, 461));
}

// next and back sit on step 1 and close on step 2; a control reaches the screen only through a
// shown step.
TEST(SkinDialogStepTest, ShowingAStepSwapsTheControlsAndCentresOnlyOnce) {
    Built built(kTwoSteps);
    TestControl& next = built.Control(12350);
    TestControl& back = built.Control(12349);
    TestControl& close = built.Control(12345);
    EXPECT_FALSE(built.dialog->IsShown(next)) << "nothing shows before a step";

    built.dialog->ShowStep(1, 0);
    EXPECT_EQ(built.dialog->CurrentStep(), 1);
    EXPECT_TRUE(built.dialog->IsShown(next));
    EXPECT_FALSE(built.dialog->IsShown(back)) << "visible=false";
    EXPECT_FALSE(built.dialog->IsShown(close));
    built.dialog->Compose();
    // The button at 10,10, 10x10, is painted green from color="0,255,0"; 25,25 lies off it and
    // shows the step's grey.
    EXPECT_EQ(built.Pixel(15, 15), 0xFF00FF00) << "the control paints over the step";
    EXPECT_EQ(built.Pixel(25, 25), kGrey);

    built.dialog->ShowStep(2, 0);
    EXPECT_FALSE(built.dialog->IsShown(next));
    EXPECT_TRUE(built.dialog->IsShown(close));
    // Step 2 uses other.png, 60 pixels wide; two steps have been shown, yet the window was centred
    // only once.
    EXPECT_EQ(built.window.shapes.back().width, 60);
    EXPECT_EQ(built.window.centred, 1);

    // A number no step has changes nothing.
    const std::size_t shapes = built.window.shapes.size();
    // Step 9 does not exist: the current step, shape count, controls and frame all stay as step 2
    // left them.
    built.dialog->ShowStep(9, 0);
    EXPECT_EQ(built.dialog->CurrentStep(), 2);
    EXPECT_EQ(built.window.shapes.size(), shapes);
    EXPECT_TRUE(built.dialog->IsShown(close));
    EXPECT_FALSE(built.dialog->IsShown(next));
    EXPECT_EQ(built.dialog->Frame().width, 60);

    // The controller shows a control of another step: it appears with its step.
    built.dialog->ShowControl(back, true);
    EXPECT_FALSE(built.dialog->IsShown(back));
    built.dialog->ShowStep(1, 0);
    EXPECT_TRUE(built.dialog->IsShown(back));
}

// The steps in the description are numbered 1, 3, 2. The counter format (the third text) has two
// %d, for number and total; %s is left as written and %% becomes one percent sign.
TEST(SkinDialogStepTest, TheCounterShowsOnlyOnNumberedSteps) {
    Built built(Description(R"(<step num="1" img="small.png"/><step num="3" img="small.png"/>
                               <step num="2" img="small.png"/>
                               <text_step pt="0,0" size="20,5"/>
                               <sprite_stepbg pt="0,0" size="20,5"/>)"),
                {"", "", "STEP %d/%d %s 100%%"});
    SkinDialog& dialog = *built.dialog;
    ASSERT_NE(dialog.StepText(), nullptr);
    ASSERT_NE(dialog.StepBackground(), nullptr);
    // The numbers belong to the steps' places in the description, read by the shown number.
    dialog.SetStepNumber(0, 1);
    dialog.SetStepNumber(1, 2);
    dialog.SetStepNumber(2, 0);
    dialog.SetStepTotal(2);

    dialog.ShowStep(1, 0);
    EXPECT_TRUE(dialog.IsShown(*dialog.StepText()));
    EXPECT_TRUE(dialog.IsShown(*dialog.StepBackground()));
    EXPECT_EQ(dialog.StepText()->Text(), "STEP 1/2 %s 100%");

    dialog.ShowStep(3, 0);  // the third entry: 0
    EXPECT_FALSE(dialog.IsShown(*dialog.StepText()));
    EXPECT_FALSE(dialog.IsShown(*dialog.StepBackground()));

    dialog.ShowStep(2, 0);
    EXPECT_TRUE(dialog.IsShown(*dialog.StepText()));
    EXPECT_EQ(dialog.StepText()->Text(), "STEP 2/2 %s 100%");

    // Hiding the counter overrides the numbers: step 1 has entry 1 and still shows neither
    // control.
    dialog.SetHideCounter(true);
    dialog.ShowStep(1, 0);
    EXPECT_FALSE(dialog.IsShown(*dialog.StepText()));
    EXPECT_FALSE(dialog.IsShown(*dialog.StepBackground()));
}

// DialogTexts holds the caption, the version and the counter format, in that order.
TEST(SkinDialogStepTest, FreeTextsComeFromTheirElementsAndTheCallersTexts) {
    const std::string forms = R"(<step num="1" img="small.png"/>
        <text_caption pt="0,0" size="20,5"/><text_version pt="0,20" size="20,5"/>)";
    Built built(Description(forms), {"Product 100", "", "%d/%d"});
    ASSERT_NE(built.dialog->CaptionText(), nullptr);
    EXPECT_EQ(built.dialog->CaptionText()->Text(), "Product 100");
    // The version text given is empty, so no control is made until SetVersion supplies a text.
    EXPECT_EQ(built.dialog->VersionText(), nullptr) << "no version text, no control";
    built.dialog->SetVersion("v1.2");
    ASSERT_NE(built.dialog->VersionText(), nullptr);
    EXPECT_EQ(built.dialog->VersionText()->Text(), "v1.2");
    built.dialog->ShowStep(1, 0);
    // The control made by SetVersion is shown together with the step.
    EXPECT_TRUE(built.dialog->IsShown(*built.dialog->VersionText()));

    // Texts given without text_caption or text_version elements create no controls.
    Built without(Description("<step num='1' img='small.png'/>"), {"Product", "v1", ""});
    EXPECT_EQ(without.dialog->CaptionText(), nullptr);
    EXPECT_EQ(without.dialog->VersionText(), nullptr);
}

// Each case sends one WM_COMMAND with both lists cleared. The control's own id gives a click; 1
// and 2 both become a click on close (12345); a wParam with high word 1 and id 12370 goes whole to
// the selection hook, while high word 5 reaches neither hook.
TEST(SkinDialogInputTest, CommandsReachTheController) {
    Built built(kTwoSteps);
    struct Case {
        WPARAM wParam;
        std::vector<int> clicks;
        std::vector<WPARAM> selChanges;
    };
    const Case cases[] = {
        {12350, {12350}, {}},
        {1, {12345}, {}},  // IDOK
        {2, {12345}, {}},  // IDCANCEL
        {(WPARAM{1} << 16) | 12370, {}, {(WPARAM{1} << 16) | 12370}},
        {(WPARAM{5} << 16) | 12370, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        built.clicks.clear();
        built.selChanges.clear();
        // Send also checks that the dialog reports the command handled, even in the case no hook
        // sees.
        built.Send(platform::WM_COMMAND, c.wParam);
        EXPECT_EQ(built.clicks, c.clicks);
        EXPECT_EQ(built.selChanges, c.selChanges);
    }
}

// With no focused control, Enter and Escape each click close (12345), and any other key does
// nothing.
TEST(SkinDialogInputTest, EnterAndEscapeClose) {
    Built built(Description(R"(<step num="1" img="small.png">
        <button func="folder" pt="0,0" size="10,10" focus="1"/></step>)"));
    built.dialog->ShowStep(1, 0);
    built.Send(platform::WM_KEYDOWN, platform::VK_RETURN);
    built.Send(platform::WM_KEYDOWN, platform::VK_ESCAPE);
    built.Send(platform::WM_KEYDOWN, 'A');
    EXPECT_EQ(built.clicks, (std::vector<int>{12345, 12345}));

    // A focused control that uses Enter keeps it; Escape still closes.
    built.clicks.clear();
    TestControl& folder = built.Control(12399);
    // Pressing on the folder button (focus="1") gives it focus before its down event.
    built.Mouse(platform::WM_LBUTTONDOWN, 5, 5);
    built.Send(platform::WM_KEYDOWN, platform::VK_RETURN);
    built.Send(platform::WM_KEYDOWN, platform::VK_ESCAPE);
    // Character 0x416 reaches the control as its two-byte UTF-8 form.
    built.Send(platform::WM_CHAR, 0x416);
    EXPECT_EQ(built.clicks, std::vector<int>{12345});
    // Both keys reach the focused control; only Escape also clicks close.
    EXPECT_EQ(folder.events,
              (std::vector<std::string>{"focus", "down", "key", "key", "text \xD0\x96"}));
}

// next sits at 10,10, 10x10 with 3-pixel transparent corners, on step 1; back at 0,0 is hidden.
TEST(SkinDialogInputTest, PointerGoesToTheControlUnderItOrHoldingIt) {
    Built built(kTwoSteps);
    built.dialog->ShowStep(1, 0);
    TestControl& next = built.Control(12350);  // 10,10 10x10, corner 3 transparent

    // The transparent corner belongs to the background: the window is dragged from there.
    EXPECT_TRUE(built.dialog->IsBackground(11, 11));
    EXPECT_FALSE(built.dialog->IsBackground(15, 15));
    EXPECT_TRUE(built.dialog->IsBackground(25, 25));
    EXPECT_TRUE(built.dialog->IsBackground(2, 2)) << "hidden controls take nothing";
    built.Mouse(platform::WM_LBUTTONDOWN, 11, 11);
    EXPECT_TRUE(next.events.empty());

    // Gives move and then leave: the pointer enters next's area and goes out again at 25,25.
    built.Mouse(platform::WM_MOUSEMOVE, 15, 15);
    built.Mouse(platform::WM_MOUSEMOVE, 25, 25);
    // With capture="1", next receives every pointer event from this press on, including the move
    // and release at 30,25 outside its area, and that release counts as a click.
    built.Mouse(platform::WM_LBUTTONDOWN, 15, 15);  // captures
    EXPECT_FALSE(built.dialog->IsBackground(25, 25)) << "no drag while a control holds the pointer";
    built.Mouse(platform::WM_MOUSEMOVE, 30, 25);
    built.Mouse(platform::WM_LBUTTONUP, 30, 25);
    EXPECT_EQ(next.events, (std::vector<std::string>{"move", "leave", "down", "move", "up"}));
    EXPECT_EQ(built.clicks, std::vector<int>{12350});

    // A step change takes the pointer away from a control that held it.
    next.events.clear();
    built.Mouse(platform::WM_LBUTTONDOWN, 15, 15);
    // Showing step 2 while next holds the pointer sends it capture lost, and 15,15 becomes
    // background because step 2 has no control there.
    built.dialog->ShowStep(2, 0);
    EXPECT_EQ(next.events, (std::vector<std::string>{"down", "capture lost"}));
    EXPECT_TRUE(built.dialog->IsBackground(15, 15));
}

TEST(SkinDialogMessageTest, TheControllersMessagesGoToItsHook) {
    Built built(kTwoSteps);
    // Each of these messages goes to the message hook, whose answer 7 becomes the result.
    for (UINT message : {UINT{platform::WM_COPYDATA}, UINT{2324}, UINT{2625}, UINT{2824}}) {
        EXPECT_EQ(built.Send(message), 7) << message;
    }
    LRESULT result = 0;
    // The neighbours 2323 and 2825 are not handled and never reach the hook.
    EXPECT_FALSE(built.dialog->HandleMessage(2323, 0, 0, result));
    EXPECT_FALSE(built.dialog->HandleMessage(2825, 0, 0, result));
    EXPECT_EQ(built.hooked, (std::vector<UINT>{platform::WM_COPYDATA, 2324, 2625, 2824}));
}

TEST(SkinDialogMessageTest, TheTimerMovesTheShownRangesUnlessTheHookTakesIt) {
    // Three ranges: one shown on step 1, one hidden on step 1, and one on step 2; animation is on,
    // so the ticks come from kAnimationTimer.
    Built built(Description(R"(<step num="1" img="small.png">
          <spriteRange func="single_install_spriterange_wait" pt="0,0" size="5,5"/>
          <spriteRange func="download_progress" pt="0,0" size="5,5" visible="false"/>
        </step>
        <step num="2" img="small.png"><spriteRange func="progress_progress" pt="0,0" size="5,5"/></step>)",
                            "<region/><animation use='true'/>"));
    built.dialog->ShowStep(1, 0);
    auto& shown = dynamic_cast<TestRange&>(*built.dialog->FindControl(12367));
    auto& hidden = dynamic_cast<TestRange&>(*built.dialog->FindControl(12402));
    auto& otherStep = dynamic_cast<TestRange&>(*built.dialog->FindControl(12403));

    // Each tick moves only the shown ranges on by 8, to 8 and then 16, and the dialog's own phase
    // follows.
    built.Send(platform::WM_TIMER, SkinDialog::kAnimationTimer);
    built.Send(platform::WM_TIMER, SkinDialog::kAnimationTimer);
    built.swallowTimers = true;
    // Every timer id passes through the timer hook first, kAnimationTimer (1) included; the
    // claimed 2222 still counts as handled for Send, and no range moves.
    built.Send(platform::WM_TIMER, 2222);
    EXPECT_EQ(shown.phases, (std::vector<int>{8, 16}));
    EXPECT_EQ(built.dialog->Phase(), 16);
    EXPECT_TRUE(hidden.phases.empty());
    EXPECT_TRUE(otherStep.phases.empty());
    EXPECT_EQ(built.timerIds, (std::vector<std::uintptr_t>{1, 1, 2222}));
}

}  // namespace
