// Pictures of the built-in theme for the people who draw it: every step with its controls'
// images in place (texts are left out), the single page collapsed and expanded, and a sheet of
// every button and check box state. Written only when THEME_PREVIEW_DIR names a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "built_theme.h"
#include "skin/blend.h"
#include "support/png_writer.h"
#include "theme_drawing.h"

namespace {

using skin::Bitmap;
using skin_testing::BuiltTheme;

// Passes a copy of `fallback` to ParsePair as its output and ignores ParsePair's result, so the
// caller gets whatever that copy holds afterwards; callers pass the value they want for an absent
// attribute, such as the first sprite's own size.
skin::Pair PairOr(const pugi::xml_node& element, const char* name, skin::Pair fallback) {
    skin::ParsePair(element.attribute(name).as_string(), fallback);
    return fallback;
}

// An opaque grey canvas standing in for the desktop behind the window.
Bitmap Desktop(int width, int height) {
    Bitmap desktop = Bitmap::Make(width, height);
    // Steps four bytes a pixel. The three colour bytes are equal, so their order does not matter,
    // and alpha 255 keeps the canvas opaque under whatever is blended onto it.
    for (std::size_t i = 0; i < desktop.pixels.size(); i += 4) {
        desktop.pixels[i] = desktop.pixels[i + 1] = desktop.pixels[i + 2] = 72;
        desktop.pixels[i + 3] = 255;
    }
    return desktop;
}

void WritePreview(const Bitmap& bitmap, const std::filesystem::path& path) {
    std::vector<std::uint8_t> rgba(bitmap.pixels.size());
    // Swaps the first and third byte of each pixel: the bitmap holds blue, green, red, alpha,
    // while EncodeRgbaPng takes red first. Alpha is copied as it stands.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bitmap.pixels[i + 2];
        rgba[i + 1] = bitmap.pixels[i + 1];
        rgba[i + 2] = bitmap.pixels[i];
        rgba[i + 3] = bitmap.pixels[i + 3];
    }
    std::ofstream(path, std::ios::binary)
        << testing_support::EncodeRgbaPng(bitmap.width, bitmap.height, rgba);
    // An ASSERT in a void helper returns only from this function, so the caller's loop keeps going
    // while the failure is still recorded.
    ASSERT_TRUE(std::filesystem::file_size(path) > 0) << path;
}

// Holds only a reference to the theme, so the theme must outlive the previewer.
class Previewer {
public:
    explicit Previewer(const BuiltTheme& theme) : theme_(theme) {}

    // The controls of a step over its image; `all` draws the initially hidden ones too.
    void DrawControls(Bitmap& frame, const pugi::xml_node& step, bool all) const {
        int checkboxes = 0;
        for (pugi::xml_node control : step.children()) {
            // A control without a visible attribute counts as visible; controls marked hidden are
            // skipped unless `all` asks for them.
            if (!all && !control.attribute("visible").as_bool(true)) continue;
            const std::string type = control.name();
            const skin::Pair pt = PairOr(control, "pt", {});
            if (type == "button" || type == "buttontext" || type == "buttonicontext") {
                const std::vector<Bitmap> sprites = theme_.Sprites(control, "texture");
                if (sprites.empty()) continue;
                const pugi::xml_node sized = theme_.Holder(control, "size");
                // The size comes from the holder that carries it, falling back to the first
                // sprite's size; the button is then drawn in state 0.
                const skin::Pair size =
                    PairOr(sized, "size", {sprites[0].width, sprites[0].height});
                skin_testing::DrawButtonState(frame, {pt.x, pt.y, size.x, size.y}, sprites, 0);
            } else if (type == "checkbox") {
                const std::vector<Bitmap> sprites = theme_.Sprites(control, "texture");
                if (sprites.size() != 8) continue;
                // Alternates within the step: the first, third, ... check box takes sprite 1 and
                // the second, fourth take sprite 0, so both looks appear in one picture.
                const Bitmap& box = sprites[(checkboxes++ % 2 == 0) ? 1 : 0];
                const int height = PairOr(theme_.Holder(control, "size"), "size", {0, 0}).y;
                // Centres the box vertically in the holder's height: a height of 24 with a
                // 16-pixel box puts it 4 pixels down. With no size the height is 0 and the box
                // sits half its height above pt.
                Blend(frame, box, pt.x, pt.y + (height - box.height) / 2);
            } else if (type == "listbox") {
                const skin::Pair size = PairOr(control, "size", {});
                const Bitmap row = theme_.Image(control, "imgItemH");
                // One row image 20 pixels below the list's top, at half strength (128 of 255),
                // with the image's own alpha ignored.
                skin::BlendImage(frame, {pt.x, pt.y + 20, row.width, row.height}, row, 128,
                                 skin::SourceAlpha::Ignored);
                const pugi::xml_node scroll = control.child("scroll");
                const std::vector<Bitmap> bar = theme_.Sprites(scroll, "texture");
                if (bar.size() != 8) continue;
                const skin::Pair at = PairOr(scroll, "pt", {});
                // Sprites 0, 6, 7 and 3 are stacked down the bar: 6 right under 0, 7 30 pixels
                // lower, and 3 aligned to the list's bottom. With a list height of 200 and a
                // 16-pixel sprite 3, that sprite starts 184 below `at`.
                Blend(frame, bar[0], at.x, at.y);
                Blend(frame, bar[6], at.x, at.y + bar[0].height);
                Blend(frame, bar[7], at.x, at.y + bar[0].height + 30);
                Blend(frame, bar[3], at.x, at.y + size.y - bar[3].height);
            } else if (type == "combobox") {
                const std::vector<Bitmap> box = theme_.Sprites(control, "texture");
                const std::vector<Bitmap> icons = theme_.Sprites(control, "textureIconMain");
                // Icon 1 is drawn, so at least two icons are needed.
                if (box.empty() || icons.size() < 2) continue;
                Blend(frame, box[0], pt.x, pt.y);
                const skin::Pair offset = PairOr(control, "iconOffsetMain", {});
                Blend(frame, icons[1], pt.x + offset.x, pt.y + offset.y);
            } else if (type == "progress") {
                const Bitmap background = theme_.Image(control, "imgBg");
                Bitmap bar = theme_.Image(control, "imgBar");
                Blend(frame, background, pt.x, pt.y);
                // Keeps the left 60 % of the bar: a 250-wide bar keeps 150 columns.
                Bitmap part = skin_testing::CropStep(bar, bar.width * 60 / 100, bar.height, 0);
                Blend(frame, part, pt.x, pt.y);
            } else if (type == "spriteRange") {
                Blend(frame, theme_.Image(control, "imgBg"), pt.x, pt.y);
                // The bar image is placed 120 pixels right of the background's left edge.
                Blend(frame, theme_.Image(control, "imgBar"), pt.x + 120, pt.y);
            } else if (type == "sprite") {
                Blend(frame, theme_.Image(control, "img"), pt.x, pt.y);
            }
        }
        // The step badge from the forms is drawn over every step except number 12.
        const pugi::xml_node badge = theme_.Forms().child("sprite_stepbg");
        const skin::Pair at = PairOr(badge, "pt", {});
        if (step.attribute("num").as_int() != 12)
            Blend(frame, theme_.Image(badge, "img"), at.x, at.y);
    }

    // Every state of every button texture at 96x36 (round ones at their size) and every check
    // box sprite, one texture a row.
    Bitmap States() const {
        std::vector<std::vector<Bitmap>> textures;
        for (const char* profile : {"profile_button_primary", "profile_button_secondary",
                                    "profile_button_help", "profile_button_link"}) {
            textures.push_back(theme_.Sprites(theme_.Profiles().child(profile), "texture"));
        }
        const pugi::xml_node first = theme_.Forms().child("step");
        textures.push_back(
            theme_.Sprites(first.find_child_by_attribute("func", "close"), "texture"));
        // Four columns 104 apart plus an 8-pixel margin give 424; each texture row takes 44, and
        // 40 more hold the check box row. With five textures the sheet is 424 by 260.
        Bitmap sheet = Desktop(4 * 104 + 8, static_cast<int>(textures.size()) * 44 + 40);
        int y = 8;
        for (const std::vector<Bitmap>& sprites : textures) {
            // An empty texture draws nothing, but its row is still skipped by the y step below.
            for (int state = 0; state < 4 && !sprites.empty(); ++state) {
                // A texture of exactly 36 sprites is drawn stretched to 96x36; any other texture
                // uses the state sprite at its own size.
                const bool sliced = sprites.size() == 36;
                const int w = sliced ? 96 : sprites[state].width;
                const int h = sliced ? 36 : sprites[state].height;
                skin_testing::DrawButtonState(sheet, {8 + state * 104, y, w, h}, sprites, state);
            }
            y += 44;
        }
        const std::vector<Bitmap> boxes =
            theme_.Sprites(theme_.Profiles().child("profile_checkbox"), "texture");
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            // Check box sprites are placed 26 pixels apart on one row under the buttons.
            Blend(sheet, boxes[k], 8 + static_cast<int>(k) * 26, y);
        }
        return sheet;
    }

private:
    static void Blend(Bitmap& frame, const Bitmap& image, int x, int y) {
        // Full opacity at the image's own size.
        skin::BlendImage(frame, {x, y, image.width, image.height}, image, 255);
    }

    const BuiltTheme& theme_;
};

TEST(DefaultThemePreview, DrawsEveryStepWithItsControls) {
    const char* folder = std::getenv("THEME_PREVIEW_DIR");
    // A missing or empty variable skips the test, so normal runs write nothing.
    if (folder == nullptr || *folder == '\0') {
        GTEST_SKIP() << "set THEME_PREVIEW_DIR to a folder to get the pictures";
    }
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);
    BuiltTheme theme;
    ASSERT_NO_FATAL_FAILURE(theme.Load());
    const Previewer previewer(theme);
    for (pugi::xml_node step : theme.Forms().children("step")) {
        const std::string number = step.attribute("num").as_string();
        const Bitmap image = theme.Image(step, "img");
        // A step without size0 is drawn whole, with its visible controls, inside a 16-pixel
        // desktop margin.
        if (!step.attribute("size0")) {
            Bitmap frame = Desktop(image.width + 32, image.height + 32);
            Bitmap window = image;
            previewer.DrawControls(window, step, false);
            skin::BlendImage(frame, {16, 16, window.width, window.height}, window, 255);
            WritePreview(frame, out / ("step" + number + ".png"));
            continue;
        }
        const int down = step.attribute("down").as_int();
        // size0 is drawn with the visible controls only and size3 with every control. Each falls
        // back to the full image size when the attribute is absent.
        for (const auto& [variant, all] : {std::pair{"size0", false}, {"size3", true}}) {
            const skin::Pair size = PairOr(step, variant, {image.width, image.height});
            Bitmap window = image;
            previewer.DrawControls(window, step, all);
            // Controls below the crop are cut off with it, as the window does.
            const Bitmap cropped = skin_testing::CropStep(window, size.x, size.y, down);
            Bitmap frame = Desktop(size.x + 32, size.y + 32);
            skin::BlendImage(frame, {16, 16, size.x, size.y}, cropped, 255);
            WritePreview(frame, out / ("step" + number + "_" + variant + ".png"));
        }
    }
    // One sheet of button and check box states for the whole theme.
    WritePreview(previewer.States(), out / "states.png");
}

}  // namespace
