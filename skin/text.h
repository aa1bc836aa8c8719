// Text on the dialog's frame. Controls measure and draw single lines through a TextRenderer; the
// renderer that shapes and rasterises real fonts lives in platform/ui, tests may use a simpler one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "skin/blend.h"
#include "skin/canvas.h"
#include "skin/values.h"

namespace skin {

// A font as the description asks for it.
struct FontSpec {
    std::string face;  // family name, or the name of a font the skin carries
    int height = 0;    // positive: cell height in pixels (ascent + descent); negative: em size
    int weight = 0;    // 0 default, 400 normal, 700 bold, 900 black
    bool italic = false;
    bool underline = false;
};

enum class TextCase { kAsIs, kUpper, kLower };

// "upper", "lower", else as is.
TextCase ParseTextCase(const std::string& text);
// The text in that case by the current locale's rules.
std::string ApplyTextCase(std::string_view utf8, TextCase textCase);

// One opened font. Used by the dialog thread only.
class Font {
public:
    virtual ~Font() = default;
    // The height of a line (the cell height) in pixels.
    virtual int Height() const = 0;
    // The advance width of one line of text in pixels.
    virtual int Width(std::string_view utf8) const = 0;
};

class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    // The font closest to spec; null when no face of that name (or a fallback) can be opened or
    // the height is 0.
    virtual std::unique_ptr<Font> Open(const FontSpec& spec) = 0;
    // Draws one line anti-aliased with its cell's top-left corner at (x, y) in the colour,
    // blended onto the canvas and clipped to `clip` as well as to the canvas's own clip. The font
    // must come from this renderer.
    virtual void Draw(Canvas& canvas, const Font& font, std::string_view utf8, int x, int y,
                      ColorRef color, const ImageRect& clip) = 0;
};

enum class HorizontalAlign { kLeft, kCenter, kRight };
enum class VerticalAlign { kTop, kCenter };

// One line inside rect: aligned horizontally, at the top or vertically centred
// ((rect height - line height) / 2 from the top), clipped to rect.
void DrawTextLine(TextRenderer& renderer, Canvas& canvas, const Font& font, std::string_view utf8,
                  const ImageRect& rect, HorizontalAlign horizontal, VerticalAlign vertical,
                  ColorRef color);

// The font attributes as controls write them (fontName, fontSize, fontBold, fonrItalic,
// fontUnderline, fontUpCase), read through `read` (element then profile, or a font element).
// False without fontName or with a missing or zero fontSize.
bool ReadFontSpec(const Lookup& read, FontSpec& spec, TextCase& textCase);

}  // namespace skin
