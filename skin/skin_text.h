// text: one line of text on a solid colour or over a background image, aligned left (after the
// left border), centred or right, at the top or vertically centred. The dialog's caption, version
// and step counter are text controls too.
#pragma once

#include <memory>
#include <string>

#include "skin/bitmap.h"
#include "skin/control.h"
#include "skin/text.h"

namespace skin {

// Owns its font and background image. Clicks fall through to the dialog. Used on the dialog
// thread.
class CSkinText : public SkinControl {
public:
    CSkinText() : SkinControl(kTypeText) {}

    // Every attribute from the element, else its profile; none is required. Without usable font
    // attributes the text is drawn with the default face at a 16-pixel cell.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    void Paint(Canvas& canvas, const Region& clip) override;
    bool HitTest(int, int) const override { return false; }

    // Replaces the text (put into the configured case) and repaints the control's place, the
    // dialog's background under it included.
    void SetText(std::string_view utf8) override;

    // Why the background image named by imgBg could not be used (the load still succeeds).

private:
    TextRenderer* renderer_ = nullptr;  // the one the font came from
    std::unique_ptr<Font> font_;
    TextCase textCase_ = TextCase::kAsIs;
    HorizontalAlign align_ = HorizontalAlign::kLeft;
    VerticalAlign alignVertical_ = VerticalAlign::kTop;
    bool transparentBg_ = false;
    bool bgClip_ = false;
    ColorRef fontColor_ = 0;
    ColorRef bgColor_ = 0;
    Pair borders_;  // x: left border, y: right border
    Bitmap background_;
};

}  // namespace skin
