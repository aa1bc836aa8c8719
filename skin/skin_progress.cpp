/*
 * Draws a fixed-size progress bar. Load takes the element's imgBg and imgBar, which must match in
 * size, and sizes the control to them. SetPosition stores a clamped percent and asks for a redraw.
 * Paint lays the background down, then the left share of the bar on top of it.
 */
#include "skin/skin_progress.h"

#include <algorithm>

#include "skin/image_part.h"

namespace skin {

namespace {

std::string SizeText(const Bitmap& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

}  // namespace

bool CSkinProgress::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    if (!LoadRequiredImage(element, "imgBg", background_, context.images, LoadErrorText()) ||
        !LoadRequiredImage(element, "imgBar", bar_, context.images, LoadErrorText())) {
        return false;
    }
    if (background_.width != bar_.width || background_.height != bar_.height) {
        LoadErrorText() = "progress: imgBar is " + SizeText(bar_) + " pixels but imgBg is " +
                          SizeText(background_);
        return false;
    }
    // The position set by LoadCommon stays; only the size becomes the images' size.
    SetRect({Rect().x, Rect().y, background_.width, background_.height});
    SetShape(Region::FromRect(0, 0, background_.width, background_.height));
    return true;
}

void CSkinProgress::SetPosition(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == position_) return;
    position_ = percent;
    Redraw();
}

void CSkinProgress::Paint(Canvas& canvas, const Region&) {
    const ImageRect& rect = Rect();
    DrawImagePart(canvas, background_, rect.x, rect.y, background_.width, background_.height);
    // Integer division truncates: a 200-pixel bar at 37 percent shows 74 pixels, and at 100 it
    // shows the whole bar.
    const int barWidth = bar_.width * position_ / 100;
    DrawImagePart(canvas, bar_, rect.x, rect.y, barWidth, bar_.height);
}

}  // namespace skin
