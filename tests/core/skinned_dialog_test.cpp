// The skinned dialog as the controller uses it: built from a theme made in the test, shown
// through the offscreen window, driven by the window's input and by WM_COMMAND posted from
// outside, writing the same log lines as the plain dialog, and failing to build with the cause.
#include "core/skinned_dialog.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_impl.h"
#include "core/logic.h"
#include "core/main_log.h"
#include "core/plain_dialog.h"
#include "platform/message_queue.h"
#include "platform/ui/offscreen_window_backend.h"
#include "platform/ui/sdl_window_backend.h"
#include "platform/window.h"
#include "skin/box_text_renderer.h"
#include "skin/control_ids.h"
#include "skin/test_controls.h"
#include "skin/theme_archive.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// Keeps, in arrival order, every control id the dialog reports through the notify interface, so a
// test can compare the whole sequence of clicks at once; combo selection changes go to a separate
// list.
class ClickRecorder : public ISkinFormNotify {
public:
    void OnBtnClicked(int controlId) override { clicks.push_back(controlId); }
    void OnCBNSelChange(int controlId) override { selChanges.push_back(controlId); }
    std::vector<int> clicks;
    std::vector<int> selChanges;
};

// 40x30 grey with a transparent top-left pixel.
std::string StepPng() {
    // Pixels are appended row by row as R, G, B, A bytes, so index 0 is the pixel at 0,0 and the
    // buffer ends up 40 * 30 * 4 = 4800 bytes long.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 40 * 30; ++i) {
        if (i == 0) {
            rgba.insert(rgba.end(), {0, 0, 0, 0});
        } else {
            rgba.insert(rgba.end(), {128, 128, 128, 255});
        }
    }
    return testing_support::EncodeRgbaPng(40, 30, rgba);
}

// 40x30 blue; the top row starts with a transparent and a half-transparent orange pixel, the
// bottom row is transparent.
std::string BlueStepPng() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Row 29 is the last of 30 rows, so the whole bottom row is transparent along with the
            // first pixel of the top row; the second pixel of the top row gets alpha 128.
            if (y == 29 || (y == 0 && x == 0)) {
                rgba.insert(rgba.end(), {0, 0, 0, 0});
            } else if (y == 0 && x == 1) {
                rgba.insert(rgba.end(), {200, 100, 50, 128});
            } else {
                rgba.insert(rgba.end(), {0, 0, 200, 255});
            }
        }
    }
    return testing_support::EncodeRgbaPng(40, 30, rgba);
}

// Step 1 uses step.png and has one control: a green 10x10 next button at 10,10, which covers pixel
// 15,15 checked in the first test. The region and caption elements are needed for the skin to
// build.
constexpr const char* kDescription = R"(<config><common><region/></common><forms>
    <step num="1" img="step.png">
      <button func="next" pt="10,10" size="10,10" color="0,255,0"/>
    </step>
    <text_caption pt="0,0" size="5,5"/>
  </forms></config>)";

// Dispatches whatever is queued without waiting and returns once the queue is empty, so posted
// commands, injected input and deferred repaints take effect at a point the test chooses.
void Pump() {
    platform::Message message;
    while (platform::PeekMessage(message)) platform::DispatchMessage(message);
}

class SkinnedDialogTest : public testing_support::IsolatedSystemTest {
protected:
    // backend_ selects the offscreen backend for as long as the fixture lives, before any dialog
    // is made. The archive holds both generated images under the names the descriptions use.
    SkinnedDialogTest()
        : backend_("LAUNCHER_WINDOW_BACKEND", "offscreen"),
          theme_({{"step.png", StepPng()}, {"blue.png", BlueStepPng()}}) {}

    // The XML is parsed into the fixture's own document, which lives for the whole test. Language
    // string 100 becomes "Setup", which yields the caption "Talvora Setup"; every other id gets
    // "%d/%d".
    std::unique_ptr<CSkinnedDialog> Make(const char* xml) {
        EXPECT_TRUE(document_.load_string(xml));
        SkinnedDialogSetup setup;
        setup.description = document_;
        setup.images = theme_.Source();
        setup.makeControl = skin_testing::MakeTestControl;
        setup.makeTextRenderer = [] { return std::make_unique<skin_testing::BoxTextRenderer>(); };
        setup.languageString = [](int id) { return id == 100 ? std::string("Setup") : "%d/%d"; };
        return std::make_unique<CSkinnedDialog>(std::move(setup));
    }

    // Declared first, so the environment setting is in place before the theme and document are
    // built and is restored only after they are gone.
    ScopedEnv backend_;
    skin_testing::ThemeArchive theme_;
    pugi::xml_document document_;
};

TEST_F(SkinnedDialogTest, ShowsTheStepOffscreenAndTakesClicks) {
    auto dialog = Make(kDescription);
    ClickRecorder recorder;
    dialog->SetNotify(&recorder);
    // Create has to succeed before controls or the backend are queried. Only kNext exists, because
    // the description has no back button.
    ASSERT_TRUE(dialog->Create("Skinned"));
    EXPECT_TRUE(dialog->HasControl(kNext));
    EXPECT_FALSE(dialog->HasControl(kBack));
    auto* window = dynamic_cast<platform::OffscreenWindowBackend*>(dialog->Backend());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->AlwaysOnTop());

    dialog->SetFullName("Talvora");
    EXPECT_EQ(dialog->Engine()->CaptionText()->Text(), "Talvora Setup");
    // The step is chosen before Show, so the first frame presented is step 1's 40x30 image with
    // the button drawn over it.
    dialog->ShowStep(1, 0);
    dialog->Show();
    EXPECT_TRUE(window->Visible());
    const platform::FrameView shown = window->Shown();
    ASSERT_EQ(shown.width, 40);
    ASSERT_EQ(shown.height, 30);
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = shown.Row(y) + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // 15,15 lies inside the button's rectangle from 10,10 to 19,19, so it shows the button's
    // green; 30,20 is outside it and shows the grey step.
    EXPECT_EQ(pixel(15, 15), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(30, 20), (std::vector<int>{128, 128, 128, 255}));
    ASSERT_TRUE(window->Shape().has_value());
    // The shape follows the image's alpha: the transparent pixel at 0,0 is cut out, and its opaque
    // neighbour at 1,0 stays.
    EXPECT_FALSE(window->Shape()->Contains(0, 0));
    EXPECT_TRUE(window->Shape()->Contains(1, 0));

    // Only the damage of a change is presented, once the messages before it are handled.
    const int presents = window->PresentCount();
    // Disabling the button changes the frame, but nothing is presented at once; presenting waits
    // for the queued messages, and then exactly one present follows.
    dialog->EnableControl(kNext, false);
    EXPECT_EQ(window->PresentCount(), presents);
    Pump();
    EXPECT_EQ(window->PresentCount(), presents + 1);

    // From outside, from the pointer and from the keyboard.
    dialog->EnableControl(kNext, true);
    // Re-enabled first so the pointer click counts. Four inputs arrive: a posted command, a press
    // and release inside the button, Escape, and a close request. Escape and close each report
    // kClose.
    ASSERT_TRUE(platform::PostMessage(dialog->Window(), platform::WM_COMMAND, kNext, 0));
    using Kind = platform::InputEvent::Kind;
    ASSERT_TRUE(window->Inject({.kind = Kind::kMouseDown, .x = 15, .y = 15}));
    ASSERT_TRUE(window->Inject({.kind = Kind::kMouseUp, .x = 15, .y = 15}));
    ASSERT_TRUE(window->Inject({.kind = Kind::kKeyDown, .key = platform::VK_ESCAPE}));
    ASSERT_TRUE(window->Inject({.kind = Kind::kClose}));
    Pump();
    EXPECT_EQ(recorder.clicks, (std::vector<int>{kNext, kNext, kClose, kClose}));
}

// The log is installed before Create so the build failure reaches the file, and it is detached
// before Close.
TEST_F(SkinnedDialogTest, FailsToBuildWithTheCodeInTheLog) {
    TempDir dir;
    CLogImplW log;
    ASSERT_TRUE(log.Open(dir / "main.log"));
    log.SetNarrow(true);
    SetMainLog(&log);
    // The region is present but there are no steps, so building fails with code 1 and no window is
    // created.
    auto dialog = Make("<config><common><region/></common><forms/></config>");
    EXPECT_FALSE(dialog->Create("Skinned"));
    EXPECT_EQ(dialog->BuildErrorCode(), 1);
    EXPECT_EQ(dialog->Window(), 0);
    SetMainLog(nullptr);
    log.Close();
    EXPECT_THAT(testing_support::ReadFileOrEmpty(dir / "main.log"),
                ::testing::HasSubstr("[dialog] the skin cannot be built (error 1): the skin "
                                     "description has no config/forms/step element"));
}

// Both dialogs write the same lines for the same calls (the end-to-end tests read them).
TEST_F(SkinnedDialogTest, WritesTheSameLogLinesAsThePlainDialog) {
    // Each run writes to its own temporary log. The call sequence includes an unknown control id
    // (12) and a repeated progress value, so any difference in how the two dialogs treat these
    // shows up as unequal text.
    const auto run = [](IDialog& dialog) {
        TempDir dir;
        CLogImplW log;
        EXPECT_TRUE(log.Open(dir / "main.log"));
        log.SetNarrow(true);
        SetMainLog(&log);
        EXPECT_TRUE(dialog.Create("Title"));
        dialog.SetTitle("Other");
        dialog.SetVersionCaption("v1");
        dialog.SetFullName("Full");
        dialog.ShowStepCounter(false);
        dialog.ShowStep(1, 0);
        dialog.SetControlText(kNext, "Next >");
        dialog.SetControlText(12, "unknown");
        dialog.EnableControl(kNext, false);
        dialog.ShowControl(kNext, true);
        dialog.ListClear(kMblistbox);
        dialog.ListAdd(kMblistbox, "line");
        dialog.SetProgress(kDownloadProgress, 5);
        dialog.SetProgress(kDownloadProgress, 5);
        dialog.SetProgress(kDownloadProgress, 6);
        dialog.ComboAdd(kLanguage, "English", 1);
        dialog.ComboSelect(kLanguage, 0);
        dialog.Show();
        dialog.Hide();
        dialog.Destroy();
        SetMainLog(nullptr);
        log.Close();
        return testing_support::ReadFileOrEmpty(dir / "main.log");
    };
    // The plain dialog's lines are the reference; the skinned dialog's output must match them byte
    // for byte.
    CPlainDialog plain;
    const std::string plainLines = run(plain);
    auto skinned = Make(kDescription);
    EXPECT_EQ(run(*skinned), plainLines);
    EXPECT_THAT(plainLines, ::testing::HasSubstr("[dialog] download_progress 6%"));
}

// A window system without shapes (SDL's dummy driver stands in for one): the window stays
// rectangular, and what would be cut away shows the step's neighbouring colours, not black.
TEST_F(SkinnedDialogTest, AWindowWithoutShapesFillsTheTransparentCornersFromTheStep) {
    // These override the fixture's offscreen choice for this test only; the dummy driver makes SDL
    // create the window without a display.
    ScopedEnv sdl("LAUNCHER_WINDOW_BACKEND", "sdl");
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    TempDir dir;
    CLogImplW log;
    ASSERT_TRUE(log.Open(dir / "main.log"));
    log.SetNarrow(true);
    SetMainLog(&log);
    auto dialog = Make(R"(<config><common><region/></common><forms>
        <step num="1" img="step.png"/><step num="2" img="blue.png"/></forms></config>)");
    ASSERT_TRUE(dialog->Create("Unshaped"));
    auto* window = dynamic_cast<platform::SdlWindowBackend*>(dialog->Backend());
    ASSERT_NE(window, nullptr) << "no SDL window under the dummy driver";

    // The window's pixels as 0xRRGGBB.
    const auto shown = [&](int x, int y) -> std::uint32_t {
        SDL_Surface* surface = SDL_GetWindowSurface(window->Native());
        if (!surface || x >= surface->w || y >= surface->h) return 0xDEAD;
        std::uint32_t pixel = 0;
        SDL_ConvertPixels(1, 1, surface->format->format,
                          static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch +
                              x * surface->format->BytesPerPixel,
                          surface->pitch, SDL_PIXELFORMAT_XRGB8888, &pixel, 4);
        return pixel & 0xFFFFFF;
    };
    dialog->ShowStep(1, 0);
    dialog->Show();
    Pump();
    // Step 1's transparent corner is filled from the surrounding grey, so both the corner and the
    // middle read 0x808080.
    EXPECT_EQ(shown(0, 0), 0x808080u);
    EXPECT_EQ(shown(20, 20), 0x808080u);

    // The next step brings its own colours.
    dialog->ShowStep(2, 0);
    Pump();
    const struct {
        int x, y;
        std::uint32_t rgb;
    } cases[] = {
        {0, 0, 0x0000C8},   // transparent: the first opaque pixel of its row
        {1, 0, 0x64327D},   // (100, 50, 25) premultiplied over half the blue (100)
        {5, 29, 0x0000C8},  // a transparent row: the row above
        {39, 29, 0x0000C8}, {20, 10, 0x0000C8},
    };
    // The trace names the coordinates, so a single failure shows which case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.x, c.y), c.rgb) << "at " << c.x << "," << c.y;
    }
    dialog->Destroy();
    SetMainLog(nullptr);
    log.Close();
    const std::string lines = testing_support::ReadFileOrEmpty(dir / "main.log");
    // The message must appear once, although two steps were shown: if find and rfind give the same
    // position, there is only one occurrence.
    const std::string said = "[dialog] the window system cannot shape windows";
    EXPECT_THAT(lines, ::testing::HasSubstr(said));
    EXPECT_EQ(lines.find(said), lines.rfind(said)) << "said more than once:\n" << lines;
}

}  // namespace

// A skin that cannot be built ends the controller's run with the cause in the log, which the
// entry routine then reports as the run's failure.
TEST_F(SkinnedDialogTest, ABrokenSkinEndsTheControllersRun) {
    // This description has forms but no common/region, so the build fails with code 0, unlike code
    // 1 for missing steps.
    pugi::xml_document broken;
    ASSERT_TRUE(
        broken.load_string("<config><forms><step num='1' img='step.png'/></forms></config>"));
    // No file is reported as existing, and the controller gets a factory that builds the skinned
    // dialog from the broken description.
    LogicEnvironment env;
    env.executablePath = root_ / "Downloads/Launcher.exe";
    env.fileExists = [](const std::string&) { return false; };
    env.makeDialog = [&] {
        SkinnedDialogSetup setup;
        setup.description = broken;
        setup.images = theme_.Source();
        setup.makeControl = skin_testing::MakeTestControl;
        setup.makeTextRenderer = [] { return std::make_unique<skin_testing::BoxTextRenderer>(); };
        return std::make_unique<CSkinnedDialog>(std::move(setup));
    };
    // preinit runs before any log is attached. The log is given both to the main-log hook and to
    // the controller before init, so the dialog's line and the controller's line land in the same
    // file.
    CLogic logic(env);
    ASSERT_TRUE(logic.preinit());
    CLogImplW log;
    ASSERT_TRUE(log.Open(root_ / "main.log"));
    log.SetNarrow(true);
    SetMainLog(&log);
    logic.SetLog(&log);
    ASSERT_TRUE(logic.init(""));
    EXPECT_FALSE(logic.run());
    SetMainLog(nullptr);
    logic.SetLog(nullptr);
    log.Close();
    // The two lines must be adjacent and in this order, each ending in CRLF: first the dialog's
    // cause, then the controller's report of the failed run.
    EXPECT_THAT(testing_support::ReadFileOrEmpty(root_ / "main.log"),
                ::testing::HasSubstr("[dialog] the skin cannot be built (error 0): the skin "
                                     "description has no config/common/region element\r\n"
                                     "run(): Unable create dialog\r\n"));
}
