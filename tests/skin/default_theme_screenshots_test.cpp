// Screenshots of the built-in themes: every step drawn by the dialog engine with the real
// controls, the themes' own fonts and the built-in string tables, each control showing what the
// program puts there (captions, a progress at 60 %, sample list lines, the language box filled).
// Written as <theme>_<language>_step<N>.png only when SCREENSHOT_DIR names a folder
// (scripts/screenshots); without it the test only checks that every step draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "built_in_archive.h"
#include "built_theme.h"
#include "core/wizard.h"
#include "platform/ui/fonts.h"
#include "skin/blend.h"
#include "skin/control_factory.h"
#include "skin/control_ids.h"
#include "skin/skin_dialog.h"
#include "skin/system_text_renderer.h"
#include "support/png_writer.h"
#include "support/temp_dir.h"

namespace {

using skin::Bitmap;
using skin_testing::BuiltInArchive;
using skin_testing::BuiltTheme;

// Records only the size the dialog gives its shape; every other window call does nothing, so the
// dialog draws without a screen, and the test reads `size` after Compose.
class QuietWindow : public skin::DialogWindow {
public:
    void Damaged() override {}
    void SetShape(const skin::Region&, int width, int height) override { size = {width, height}; }
    void CenterOnScreen() override {}
    void StartTimer(std::uintptr_t, std::uint32_t) override {}
    void StopTimer(std::uintptr_t) override {}
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(std::string_view) override {}
    std::pair<int, int> size;
};

// The language string the program shows on each control: the installer's captions from the
// wizard's own table (both themes put arrows in Back and Next), and on the single page's status
// line the installer's first headline.
std::map<int, int> Captions() {
    WizardSetup setup;
    setup.mode = rmInstall;
    setup.singlePage = true;
    setup.backNextArrows = true;
    std::map<int, int> captions;
    for (const ControlCaption& caption : ControlCaptions(setup)) {
        captions[caption.control] = caption.string;
    }
    // Maps control id to string index; the single page's status line is overridden with string 55
    // after the wizard's captions.
    captions[kSingleInstallTextProgressInfo] = 55;
    return captions;
}

std::string Format(const std::string& format, double a, double b) {
    char text[256];
    // The format from the table is expected to take two doubles; output longer than 255 characters
    // is cut off.
    std::snprintf(text, sizeof text, format.c_str(), a, b);
    return text;
}

// Puts into every control of every step what the program shows there.
void Populate(skin::SkinDialog& dialog, const std::vector<std::string>& strings,
              const pugi::xml_document& settings, const std::string& languageCode) {
    const std::map<int, int> captions = Captions();
    // Walks every id in the closed range and skips ids the theme has no control for. Progress
    // controls are set to 60 whether or not they have a caption.
    for (int id = kClose; id <= kTextWantuninstall; ++id) {
        skin::SkinControl* control = dialog.FindControl(id);
        if (control == nullptr) continue;
        const auto caption = captions.find(id);
        if (caption != captions.end()) control->SetText(strings[caption->second]);
        if (auto* progress = dynamic_cast<skin::ISkinProgress*>(control)) progress->SetPosition(60);
    }
    // Like `check` and `lines` below, this silently does nothing when the control is absent or of
    // another kind.
    const auto text = [&](int id, const std::string& value) {
        if (skin::SkinControl* control = dialog.FindControl(id)) control->SetText(value);
    };
    text(kFolder, "/home/player/Games/Talvora");
    text(kSingleInstallTextFolder, "/home/player/Games/Talvora");
    // String 2 is formatted with 812.4 and 1354.0 as its two numbers.
    text(kDownloadInfo, Format(strings[2], 812.4, 1354.0));
    text(kProgressInfo, strings[69]);
    const auto check = [&](int id, bool on) {
        if (auto* box = dynamic_cast<skin::ISkinCheckBox*>(dialog.FindControl(id))) {
            box->SetChecked(on);
        }
    };
    for (int id :
         {kCheckboxIconDesktop, kCheckboxIconStartmenu, kSingleInstallCheckboxTerms,
          kSingleInstallCheckboxDetails, kSingleInstallCheckboxIconDesktop, kCheckboxExtapp1}) {
        check(id, true);
    }
    const std::vector<std::string> extApps = {"Voice chat", "Replay viewer", "Map editor"};
    // The three extra-app check boxes sit at consecutive ids from kCheckboxExtapp1; only the first
    // is ticked above.
    for (int k = 0; k < 3; ++k) text(kCheckboxExtapp1 + k, extApps[k]);
    const auto lines = [&](int id, const std::vector<std::string>& values) {
        if (auto* list = dynamic_cast<skin::ISkinListBox*>(dialog.FindControl(id))) {
            for (const std::string& line : values) list->AddLine(line);
        }
    };
    // The empty strings become blank rows between the lines.
    lines(kTerms, {"1. Scope", "", "These terms govern the use of the game", "",
                   "client and of the services it reaches.", "", "2. Accounts", "",
                   "Keep your account details to yourself.", "", "3. Updates", "",
                   "The launcher keeps the client current."});
    lines(kMblistbox, {strings[1]});
    lines(kErrors, {strings[90]});
    // The language box lists the settings' languages with their flags.
    if (auto* box = dynamic_cast<skin::ISkinComboBox*>(dialog.FindControl(kLanguage))) {
        int current = -1;
        for (const pugi::xpath_node& node : settings.select_nodes("//languages/enable")) {
            const pugi::xml_node entry = node.node();
            // Count() read before AddItem is the index the matching item is about to get. If no
            // entry matches, -1 is passed to Select unchanged.
            if (entry.attribute("lang").as_string() == languageCode) current = box->Count();
            box->AddItem(entry.attribute("long").as_string(), entry.attribute("icon").as_int());
        }
        box->Select(current);
    }
    // The message box asks a yes/no question; the single page waits for the user.
    for (int id : {kMboxOk, kMboxRetry, kMboxCancel, kSingleInstallButtonCancelUpdate}) {
        // These buttons are hidden on every step that has them.
        if (skin::SkinControl* control = dialog.FindControl(id))
            dialog.ShowControl(*control, false);
    }
}

// The frame over a grey desktop, as the shaped window looks on screen.
void WriteShot(const Bitmap& frame, int width, int height, const std::filesystem::path& path) {
    constexpr int kMargin = 16;
    // A 400x300 frame gives a 432x332 picture.
    const int w = width + 2 * kMargin, h = height + 2 * kMargin;
    Bitmap desktop = Bitmap::Make(w, h);
    for (std::size_t i = 0; i < desktop.pixels.size(); i += 4) {
        // Bytes follow the bitmap's blue, green, red order, so the swap below turns them into
        // 0x33, 0x36, 0x3a red first.
        desktop.pixels[i] = 0x3a;
        desktop.pixels[i + 1] = 0x36;
        desktop.pixels[i + 2] = 0x33;
        desktop.pixels[i + 3] = 255;
    }
    skin::BlendImage(desktop, {kMargin, kMargin, width, height}, frame, 255);
    std::vector<std::uint8_t> rgba(desktop.pixels.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = desktop.pixels[i + 2];
        rgba[i + 1] = desktop.pixels[i + 1];
        rgba[i + 2] = desktop.pixels[i];
        // Alpha is forced to 255, so the written picture is opaque even where the shaped frame is
        // not.
        rgba[i + 3] = 255;
    }
    std::ofstream(path, std::ios::binary) << testing_support::EncodeRgbaPng(w, h, rgba);
}

struct ShotCase {
    const char* archive;
    const char* name;      // file name prefix
    const char* language;  // code in the built-in settings
};

class ThemeScreenshots : public testing::TestWithParam<ShotCase> {};

TEST_P(ThemeScreenshots, DrawEveryStepInTheLanguage) {
    const ShotCase& shot = GetParam();
    const char* folder = std::getenv("SCREENSHOT_DIR");
    const bool write = folder != nullptr && *folder != '\0';
    BuiltTheme theme;
    ASSERT_NO_FATAL_FAILURE(theme.Load(shot.archive));
    BuiltInArchive builtIn;
    ASSERT_NO_FATAL_FAILURE(builtIn.Load());
    const std::vector<std::string> strings = skin_testing::LanguageStrings(builtIn, shot.language);
    // More than 100 strings are required because index 100 is read for the caption.
    ASSERT_GT(strings.size(), 100u);

    // The theme's fonts, registered for this process as the launcher does.
    testing_support::TempDir fonts;
    std::vector<std::string> registered;
    for (const std::string& name : theme.Archive().Names()) {
        if (!name.starts_with("fonts\\")) continue;
        std::string bytes;
        ASSERT_TRUE(theme.Archive().Lookup(name, bytes));
        // substr(6) drops the six-character "fonts\" prefix, leaving the bare file name inside the
        // temporary folder.
        const std::string path = fonts.path() + "/" + name.substr(6);
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_TRUE(platform::RegisterPrivateFont(path)) << path;
        registered.push_back(path);
    }

    std::vector<std::string> notes;
    // Every note the renderer reports is collected, and the test expects none at the end.
    skin::SystemTextRenderer text([&](const std::string& note) { notes.push_back(note); });
    QuietWindow window;
    skin::SkinDialog dialog(window, text, theme.Source(), skin::MakeSkinControl);
    skin::DialogTexts texts;
    texts.caption = "Talvora " + strings[100];
    texts.version = "v2.4.1";
    texts.counterFormat = strings[30];
    try {
        dialog.BuildForm(theme.Description(), texts);
    } catch (const skin::BuildError& error) {
        // FAIL returns from the test body, so no step is drawn when the form cannot be built.
        FAIL() << "the dialog is not built: " << error.reason;
    }
    // The install wizard's numbering: terms, destination, shortcuts, extras, download.
    const std::map<int, int> numbers = {{1, 1}, {2, 2}, {8, 3}, {10, 4}, {3, 5}};
    int index = 0;
    for (const auto& step : dialog.Steps()) {
        const auto it = numbers.find(step->Number());
        // `index` is the step's position in Steps(), and the wizard number comes from its
        // description number: step 8 shows as 3 of 5, and steps not in the map get 0.
        dialog.SetStepNumber(index++, it == numbers.end() ? 0 : it->second);
    }
    dialog.SetStepTotal(5);
    Populate(dialog, strings, builtIn.Settings(), shot.language);

    if (write) std::filesystem::create_directories(folder);
    for (const auto& step : dialog.Steps()) {
        const int number = step->Number();
        std::vector<std::pair<int, std::string>> variants = {{0, ""}};
        // Step 12 is drawn twice: variant 0 collapsed and variant 3 with details.
        if (number == 12) variants = {{0, "_collapsed"}, {3, "_details"}};
        for (const auto& [variant, suffix] : variants) {
            if (number == 12) {
                for (int id :
                     {kSingleInstallCheckboxIconDesktop, kSingleInstallCheckboxIconStartmenu,
                      kSingleInstallCheckboxIconPrograms, kSingleInstallTextCreateShortcuts,
                      kSingleInstallTextClientParametrs, kSingleInstallCheckboxGuest,
                      kSingleInstallButtonGuest, kSingleInstallSpriteHide}) {
                    if (skin::SkinControl* control = dialog.FindControl(id)) {
                        // These controls are shown only for the details variant, and the details
                        // check box is ticked to match.
                        dialog.ShowControl(*control, variant == 3);
                    }
                }
                if (auto* details = dynamic_cast<skin::ISkinCheckBox*>(
                        dialog.FindControl(kSingleInstallCheckboxDetails))) {
                    details->SetChecked(variant == 3);
                }
            }
            dialog.ShowStep(number, variant);
            dialog.Compose();
            // `size` holds the last shape that SetShape reported during ShowStep and Compose.
            const auto [width, height] = window.size;
            ASSERT_GT(width, 0);
            ASSERT_GT(height, 0);
            if (write) {
                const std::string file = std::string(shot.name) + "_" + shot.language + "_step" +
                                         std::to_string(number) + suffix + ".png";
                WriteShot(dialog.Frame(), width, height, std::filesystem::path(folder) / file);
            }
        }
    }
    // Google Test builds the message only when the expectation fails, so notes.front() is read
    // only when at least one note exists.
    EXPECT_TRUE(notes.empty()) << "the renderer replaced a face: " << notes.front();
    for (const std::string& path : registered) platform::UnregisterPrivateFont(path);
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ThemeScreenshots,
                         testing::Values(ShotCase{"Talvora.rar", "talvora", "en"},
                                         ShotCase{"Talvora.rar", "talvora", "de"},
                                         ShotCase{"TalvoraCompact.rar", "compact", "en"},
                                         ShotCase{"TalvoraCompact.rar", "compact", "de"}),
                         [](const testing::TestParamInfo<ShotCase>& info) {
                             // Gives test names such as talvora_en and compact_de.
                             return std::string(info.param.name) + "_" + info.param.language;
                         });

}  // namespace
