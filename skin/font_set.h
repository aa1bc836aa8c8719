// The four fonts of the button family and the combo box, one per state: N normal, H hover,
// P pressed, D disabled (indices 0..3), each with its colour.
#pragma once

#include <array>
#include <memory>

#include "skin/text.h"
#include "skin/values.h"

namespace skin {

enum StateIndex { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

struct FontSet {
    std::array<std::shared_ptr<Font>, 4> fonts;  // a state without its own font shares D's
    std::array<ColorRef, 4> colors{};
    TextCase textCase = TextCase::kAsIs;  // from the D font element

    const Font* Get(int state) const { return fonts[state & 3].get(); }
    ColorRef Color(int state) const { return colors[state & 3]; }
};

// Reads fontN, fontH, fontP and fontD child elements (each from the element, else the profile).
// fontD is required and must open; a missing or unusable other font copies D's font and colour.
// False, leaving `set` unchanged, without a usable fontD.
bool LoadFontSet(const Lookup& control, TextRenderer& renderer, FontSet& set);

}  // namespace skin
