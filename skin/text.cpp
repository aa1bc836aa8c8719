/*
 * Provides the text helpers that controls share: parsing and applying a letter case, drawing one
 * aligned line through a TextRenderer, and reading font attributes into a FontSpec.
 */
#include "skin/text.h"

#include <cwctype>

#include "platform/text.h"

namespace skin {

TextCase ParseTextCase(const std::string& text) {
    if (text == "upper") return TextCase::kUpper;
    if (text == "lower") return TextCase::kLower;
    return TextCase::kAsIs;
}

std::string ApplyTextCase(std::string_view utf8, TextCase textCase) {
    if (textCase == TextCase::kAsIs) return std::string(utf8);
    // The case is changed one UTF-16 unit at a time with the C wide-character functions, which
    // follow the current locale.
    std::u16string text = platform::Utf8ToUtf16(utf8);
    for (char16_t& unit : text) {
        // Surrogates are left alone: the cases of the basic plane are what texts use.
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const std::wint_t changed = textCase == TextCase::kUpper
                                        ? std::towupper(static_cast<std::wint_t>(unit))
                                        : std::towlower(static_cast<std::wint_t>(unit));
        // A mapping that would leave the basic plane or land on a surrogate is ignored and the
        // unit is left as it was, which keeps the UTF-16 text well formed.
        if (changed <= 0xFFFF && (changed < 0xD800 || changed > 0xDFFF)) {
            unit = static_cast<char16_t>(changed);
        }
    }
    return platform::Utf16ToUtf8(text);
}

void DrawTextLine(TextRenderer& renderer, Canvas& canvas, const Font& font, std::string_view utf8,
                  const ImageRect& rect, HorizontalAlign horizontal, VerticalAlign vertical,
                  ColorRef color) {
    if (utf8.empty() || rect.width <= 0 || rect.height <= 0) return;
    int x = rect.x;
    if (horizontal != HorizontalAlign::kLeft) {
        const int width = font.Width(utf8);
        // Centring a 40-pixel line in a 100-pixel rect at x 10 gives x 40; a line wider than rect
        // starts left of it and is clipped by the renderer.
        x = horizontal == HorizontalAlign::kCenter ? rect.x + (rect.width - width) / 2
                                                   : rect.x + rect.width - width;
    }
    const int y =
        vertical == VerticalAlign::kCenter ? rect.y + (rect.height - font.Height()) / 2 : rect.y;
    renderer.Draw(canvas, font, utf8, x, y, color, rect);
}

bool ReadFontSpec(const Lookup& read, FontSpec& spec, TextCase& textCase) {
    // Built aside, so spec keeps its value when a required attribute is missing; textCase likewise
    // changes only on success.
    FontSpec result;
    if (!read.String("fontName", result.face)) return false;
    if (!read.Int("fontSize", result.height) || result.height == 0) return false;
    read.Int("fontBold", result.weight);
    read.Bool("fonrItalic", result.italic);
    read.Bool("fontUnderline", result.underline);
    std::string upCase;
    read.String("fontUpCase", upCase);
    textCase = ParseTextCase(upCase);
    spec = result;
    return true;
}

}  // namespace skin
