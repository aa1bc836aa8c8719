// The check box: a box sprite (8 in the sheet: normal, pressed, hover and disabled, each
// unchecked then checked) followed by its text. Its width shrinks to what the text needs, so the
// pointer right of the text reaches what lies below.
#pragma once

#include <pugixml.hpp>
#include <string_view>

#include "skin/button_common.h"

namespace skin {

class CSkinCheckBox : public CSkinButtonTextCommon, public ISkinCheckBox {
public:
    // Common attributes, fonts (fontD required), offset, ignoreText, checked, text, texture
    // (required, exactly 8 sprites) and size (required, non-zero; element, else profile).
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    // Text in the D font's case; the width follows it. Repaints the old and the new area.
    void SetText(std::string_view utf8) override;
    void Paint(Canvas& canvas, const Region& clip) override;

    // A click is only reported; the controller decides and sets the checked flag.
    bool IsChecked() const override { return checked_; }
    void SetChecked(bool checked) override;

    // The sprite shown for a state index and checked flag: base 0 normal, 2 pressed, 4 hover,
    // 6 disabled, plus 1 when checked.
    static int SpriteIndex(int state, bool checked);
    // The font (and colour) index of the text for a state index and checked flag.
    static int TextFontState(int state, bool checked);

private:
    // Width from the text measured with the D font: min(text + sheet width + offset x + 3,
    // size width), or the size width without text; the shape is the whole rectangle.
    void UpdateGeometry();

    bool checked_ = false;
    Pair size_;
    int sheetWidth_ = 0;
};

}  // namespace skin
