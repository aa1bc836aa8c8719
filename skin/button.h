// The two plain buttons: buttontext (a caption string in the state's font) and button (caption
// sprites cut from an image sheet, one per state).
#pragma once

#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "skin/button_common.h"

namespace skin {

// Exactly the shared button: fonts, ignoreText, text, offset, texture or state images.
class CSkinButtonText : public CSkinButtonTextCommon {};

class CSkinButton : public CSkinButtonTextCommon {
public:
    // Common attributes, ignoreText, the images (required) and the caption sheet named by
    // `text` (element, else profile; optional). No fonts.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    // The window text is kept; the caption comes from the sheet, so nothing is repainted.
    void SetText(std::string_view utf8) override;
    // Focus changes do not repaint this button (a press still ends when it loses the focus).
    void OnFocus(bool gained) override;

protected:
    // Caption sprite [state] at its own size, centred in rect, with the control's opacity.
    void DrawText(Canvas& canvas, int state, const ImageRect& rect) override;

private:
    std::vector<Bitmap> captions_;
};

}  // namespace skin
