/*
 * Builds a button-family FontSet from the control's four font child elements. fontD is loaded
 * first and must open. Each of fontN, fontH and fontP then opens its own font, or shares D's font
 * and colour. The set is assembled in a local and moved into the caller's only on success.
 */
#include "skin/font_set.h"

namespace skin {

namespace {

// One font element: its font and colour; false when it names no usable font.
bool LoadFont(const pugi::xml_node& element, TextRenderer& renderer, std::shared_ptr<Font>& font,
              ColorRef& color, TextCase& textCase) {
    if (!element) return false;
    // An empty profile node limits the font and colour attributes to this element itself.
    const Lookup read(element, pugi::xml_node());
    FontSpec spec;
    if (!ReadFontSpec(read, spec, textCase)) return false;
    std::unique_ptr<Font> opened = renderer.Open(spec);
    if (!opened) return false;
    // The unique_ptr becomes a shared_ptr so states that fall back to D can share one font.
    font = std::move(opened);
    read.Color("fontColor", color);
    return true;
}

}  // namespace

bool LoadFontSet(const Lookup& control, TextRenderer& renderer, FontSet& set) {
    // The set is filled locally, so a failed fontD leaves the caller's set untouched.
    FontSet result;
    if (!LoadFont(control.Child("fontD"), renderer, result.fonts[kDisabled],
                  result.colors[kDisabled], result.textCase)) {
        return false;
    }
    const struct {
        const char* name;
        int state;
    } others[] = {{"fontN", kNormal}, {"fontH", kHover}, {"fontP", kPressed}};
    for (const auto& other : others) {
        // Only the D element's text case is kept; the other elements' text cases are discarded.
        TextCase ignored = TextCase::kAsIs;
        if (!LoadFont(control.Child(other.name), renderer, result.fonts[other.state],
                      result.colors[other.state], ignored)) {
            result.fonts[other.state] = result.fonts[kDisabled];
            result.colors[other.state] = result.colors[kDisabled];
        }
    }
    set = std::move(result);
    return true;
}

}  // namespace skin
