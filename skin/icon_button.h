// The button with an icon beside its text: the shared button look, then an icon per state from
// `textureIcon` and the text, laid out together inside the control.
#pragma once

#include <pugixml.hpp>
#include <vector>

#include "skin/button_common.h"

namespace skin {

class CSkinIconButtonText : public CSkinButtonTextCommon {
public:
    // "left" -> kLeft, "right" -> kRight, anything else -> kPaired.
    enum Align { kPaired = 0, kLeft = 1, kRight = 2 };

    // Where the icon and the text go, relative to the control's top-left corner (before the
    // offset and the pressed shift).
    struct Layout {
        int iconLeft = 0;
        int iconRight = 0;
        int textLeft = 0;
        int textRight = 0;
    };

    // The shared button part, then textureIcon (element, else profile; optional), iconBorder,
    // textAlign and iconAlign.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;

    // With iconAlign kPaired the icon (width iconWidth) and the text (textWidth) sit together
    // within width with margin m = border: e = max((width - m - text - icon) / 2, m); with
    // textAlign kRight the icon takes [e, e + icon) and the text starts at e + icon + m (ending
    // at most at width - m); otherwise the text takes [e, width - e - icon - m) and the icon
    // [width - e - icon, width - e). Any other iconAlign gives both the whole width.
    static Layout Arrange(int width, int border, int textWidth, int iconWidth, int textAlign,
                          int iconAlign);
    static int ParseAlign(const std::string& text);

protected:
    // Icon [state] vertically centred, then the text centred in its part; pressed moves both
    // one pixel right and down.
    void DrawText(Canvas& canvas, int state, const ImageRect& rect) override;

private:
    std::vector<Bitmap> icons_;
    int iconBorder_ = 0;
    int textAlign_ = kPaired;
    int iconAlign_ = kPaired;
};

}  // namespace skin
