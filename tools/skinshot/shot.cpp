/*
 * Renders one theme step offscreen. It reads the RAR theme and parses its config.xml, loads the
 * built-in settings and the chosen language table, and registers the theme's fonts. It then builds
 * a SkinDialog over a window that shows nothing, finds the requested step and size variant, binds
 * the controller's captions and composes the frame. The archive, fonts, renderer and window are
 * passed to the dialog by reference and are declared before it, so they are destroyed after it.
 * The fonts stay registered only for the length of one shot.
 */
#include "tools/skinshot/shot.h"

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "archive/rar_reader.h"
#include "common/string_table.h"
#include "core/built_in_assets.h"
#include "core/languages.h"
#include "core/wizard.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/ui/fonts.h"
#include "skin/control_factory.h"
#include "skin/skin_dialog.h"
#include "skin/system_text_renderer.h"

namespace skinshot {

namespace {

// The full name from the settings and this string are joined with one space.
constexpr int kCaptionStringId = 100;  // follows the product name in the caption
constexpr int kCounterStringId = 30;   // the step counter's format

// A window that shows nothing: the frame is read from the dialog once it is composed.
class NoWindow : public skin::DialogWindow {
public:
    // Every override does nothing: nothing is shown, no timer ever fires and the clipboard reads
    // as empty. The composed frame therefore depends only on the description and the texts.
    void Damaged() override {}
    void SetShape(const skin::Region&, int, int) override {}
    void CenterOnScreen() override {}
    void StartTimer(std::uintptr_t, std::uint32_t) override {}
    void StopTimer(std::uintptr_t) override {}
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(std::string_view) override {}
};

// The theme's own fonts ("fonts\" members), registered for this process while a shot is taken,
// the way the launcher registers them.
class ThemeFonts {
public:
    // Each archive member under "fonts\" is written into a temporary folder named after the
    // process id, which keeps concurrent runs apart, and is then registered. A member with an
    // empty leaf (a folder entry such as "fonts\") or one that cannot be extracted is skipped. A
    // failed write or registration leaves just that font out.
    explicit ThemeFonts(const CArchiveHelperRar& archive) {
        static constexpr std::string_view kPrefix = "fonts\\";
        folder_ = platform::UserTempDirectory() + "/skinshot-fonts-" +
                  std::to_string(platform::CurrentProcessId());
        for (const std::string& name : archive.Names()) {
            if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
            // The leaf is the part after the last backslash: "fonts\sub\a.ttf" gives "a.ttf". The
            // prefix already holds a backslash, so one is always found.
            const std::string leaf = name.substr(name.rfind('\\') + 1);
            std::string bytes;
            if (leaf.empty() || !archive.Lookup(name, bytes)) continue;
            // The folder is created only once a font is actually present, so a theme without fonts
            // leaves no folder behind.
            if (!platform::CreateFolderPath(folder_)) continue;
            const std::string path = folder_ + "/" + leaf;
            if (platform::WriteWholeFile(path, bytes) && platform::RegisterPrivateFont(path)) {
                fonts_.push_back(path);
            }
        }
    }
    // Only fonts that were registered are unregistered. The whole folder is then deleted,
    // including files whose registration failed.
    ~ThemeFonts() {
        for (const std::string& font : fonts_) platform::UnregisterPrivateFont(font);
        platform::DeleteTree(folder_);
    }
    // A copy would unregister the same fonts and delete the same folder a second time.
    ThemeFonts(const ThemeFonts&) = delete;
    ThemeFonts& operator=(const ThemeFonts&) = delete;

private:
    std::string folder_;
    std::vector<std::string> fonts_;
};

// The built-in settings and the chosen language's table.
struct Texts {
    BuiltInAssets assets;
    // The language tables are read out of the assets member through a lookup, so the assets must
    // load first.
    CLanguages languages;
    std::string fullName;
};

// The settings are loaded first because the language list is read from them, and the tables are
// then pulled from the same assets. An empty language keeps the selection that LoadList made. An
// unknown code gives an error listing every known code, for example "(the built-in settings list
// en de)".
bool LoadTexts(const std::string& language, Texts& texts, std::string& error) {
    if (!texts.assets.LoadSettings()) {
        error = "the built-in settings cannot be read";
        return false;
    }
    const auto extract = [&texts](const std::string& member, std::string& bytes) {
        return texts.assets.Lookup(member, bytes);
    };
    if (!texts.languages.LoadList(texts.assets.Settings(), extract, nullptr)) {
        error = "the built-in language tables cannot be read: " + texts.languages.Error();
        return false;
    }
    if (!language.empty()) {
        const int index = texts.languages.IndexOf(language);
        if (index < 0 || !texts.languages.SelectIndex(index)) {
            error = "unknown language \"" + language + "\" (the built-in settings list";
            for (const LanguageInfo& info : texts.languages.List()) error += " " + info.code;
            error += ")";
            return false;
        }
    }
    // pugixml yields an empty string when the node is missing, so the caption then starts with a
    // space.
    texts.fullName =
        texts.assets.Settings().select_node("/config/common/fullName").node().text().as_string();
    return true;
}

// Gives every control of the step the caption the installer's wizard gives it (the download
// step's headline is the installer's; the single page's captions are there for its step).
void BindCaptions(const skin::CSkinForm& step, const CLanguages& languages, bool backNextArrows) {
    // The setup is built as an install in single-page mode, so ControlCaptions also returns the
    // single page's captions. If a control id repeats, the later entry wins in the map.
    WizardSetup setup;
    setup.mode = rmInstall;
    setup.singlePage = true;
    setup.backNextArrows = backNextArrows;
    std::map<int, int> captions;
    for (const ControlCaption& caption : ControlCaptions(setup)) {
        captions[caption.control] = caption.string;
    }
    // Only controls whose id has an entry get new text; every other control keeps the text from
    // the description.
    for (int i = 0; i < step.ControlCount(); ++i) {
        skin::SkinControl& control = *step.Control(i);
        const auto caption = captions.find(control.Id());
        if (caption != captions.end()) control.SetText(languages.String(caption->second));
    }
}

}  // namespace

bool RenderStep(const ShotRequest& request, skin::Bitmap& frame, std::string& error) {
    CArchiveHelperRar archive;
    if (!archive.Load(request.themeBytes.data(), request.themeBytes.size())) {
        error = "the theme archive cannot be read: " + archive.Error();
        return false;
    }
    std::string config;
    if (!archive.Lookup("config.xml", config)) {
        error = "the theme archive has no config.xml";
        return false;
    }
    pugi::xml_document description;
    // On a failed parse, the error reports pugixml's own description and the byte offset where
    // parsing stopped.
    const pugi::xml_parse_result parsed = description.load_buffer(config.data(), config.size());
    if (!parsed) {
        error = std::string("config.xml: ") + parsed.description() + " at byte " +
                std::to_string(parsed.offset);
        return false;
    }

    Texts texts;
    if (!LoadTexts(request.language, texts, error)) return false;
    // This is handed to the dialog together with the archive: "de" becomes "de\", and an empty
    // language gives no prefix.
    const std::string prefix = request.language.empty() ? "" : request.language + "\\";

    ThemeFonts fonts(archive);
    skin::SystemTextRenderer renderer;
    NoWindow window;
    skin::SkinDialog dialog(window, renderer, {&archive, prefix}, skin::MakeSkinControl);
    skin::DialogTexts dialogTexts;
    dialogTexts.caption = texts.fullName + " " + texts.languages.String(kCaptionStringId);
    dialogTexts.counterFormat = texts.languages.String(kCounterStringId);
    // BuildForm reports a failure by throwing. Only BuildError is caught, and its code and reason
    // are copied into the error.
    try {
        dialog.BuildForm(description, dialogTexts);
    } catch (const skin::BuildError& e) {
        error = "the dialog cannot be built from the theme (error " + std::to_string(e.code) +
                "): " + e.reason;
        return false;
    }
    dialog.SetCaption(dialogTexts.caption);

    const skin::CSkinForm* step = nullptr;
    std::string numbers;
    // The first step with the number is taken. The loop still runs to the end so that the error
    // can list every step number, such as " 1 2 3".
    for (const auto& candidate : dialog.Steps()) {
        if (candidate->Number() == request.step && step == nullptr) step = candidate.get();
        numbers += " " + std::to_string(candidate->Number());
    }
    if (step == nullptr) {
        error = "the theme has no step " + std::to_string(request.step) + " (its steps:" + numbers +
                ")";
        return false;
    }
    // Only the upper bound is checked. The default -1 (the image's own size) always passes, while
    // variant 2 of a step with 2 variants is refused.
    const int variants = static_cast<int>(step->SizeVariants().size());
    if (request.variant >= variants) {
        error = "step " + std::to_string(request.step) + " has " + std::to_string(variants) +
                " size variant(s); there is no variant " + std::to_string(request.variant);
        return false;
    }

    // A missing node or attribute counts as true, because of the default given to as_bool.
    const bool arrows = description.select_node("/config/common/backNextArrowsInText")
                            .node()
                            .attribute("value")
                            .as_bool(true);
    BindCaptions(*step, texts.languages, arrows);
    // The order is show, then compose, then copy: the frame is read only after Compose has drawn
    // the selected step and variant.
    dialog.ShowStep(request.step, request.variant);
    dialog.Compose();
    frame = dialog.Frame();
    return true;
}

}  // namespace skinshot
