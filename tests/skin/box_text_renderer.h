// A text renderer for control tests: every character (UTF-8 code point) is a solid box half as
// wide as the font's height, so widths are predictable and drawn text is easy to find in pixels.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/text.h"

namespace skin_testing {

class BoxFont : public skin::Font {
public:
    explicit BoxFont(const skin::FontSpec& spec) : spec_(spec) {}
    int Height() const override { return spec_.height > 0 ? spec_.height : -spec_.height; }
    int Width(std::string_view utf8) const override {
        int characters = 0;
        for (unsigned char c : utf8) characters += (c & 0xC0) != 0x80;
        return characters * CharWidth();
    }
    int CharWidth() const { return Height() / 2; }
    const skin::FontSpec& Spec() const { return spec_; }

private:
    skin::FontSpec spec_;
};

class BoxTextRenderer : public skin::TextRenderer {
public:
    struct Drawn {
        std::string text;
        std::string face;
        int x = 0;
        int y = 0;
        skin::ColorRef color = 0;
        skin::ImageRect clip;
    };

    // Faces listed here cannot be opened (all others can).
    std::vector<std::string> missingFaces;
    // Every line drawn, in order.
    std::vector<Drawn> drawn;

    std::unique_ptr<skin::Font> Open(const skin::FontSpec& spec) override {
        if (spec.height == 0) return nullptr;
        for (const std::string& face : missingFaces) {
            if (face == spec.face) return nullptr;
        }
        return std::make_unique<BoxFont>(spec);
    }

    void Draw(skin::Canvas& canvas, const skin::Font& font, std::string_view utf8, int x, int y,
              skin::ColorRef color, const skin::ImageRect& clip) override {
        const auto& box = static_cast<const BoxFont&>(font);
        drawn.push_back({std::string(utf8), box.Spec().face, x, y, color, clip});
        const int width = box.Width(utf8);
        // Clip to `clip` by hand: Fill only knows the canvas's clip.
        const int left = std::max(x, clip.x);
        const int top = std::max(y, clip.y);
        const int right = std::min(x + width, clip.x + clip.width);
        const int bottom = std::min(y + box.Height(), clip.y + clip.height);
        if (left >= right || top >= bottom) return;
        canvas.Fill({left, top, right - left, bottom - top}, skin::OpaqueArgb(color));
    }
};

}  // namespace skin_testing
