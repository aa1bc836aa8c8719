/*
 * Loads and draws a button whose text sits beside a per-state icon. Load reads the shared button
 * part, then the icon sheet, the border and the two alignments. DrawText measures the text and
 * asks Arrange for the icon and text spans. It then paints the icon, followed by the text. Arrange
 * is pure arithmetic on widths, so it can be checked alone.
 */
#include "skin/icon_button.h"

#include <algorithm>

#include "skin/canvas.h"

namespace skin {

int CSkinIconButtonText::ParseAlign(const std::string& text) {
    if (text == "left") return kLeft;
    if (text == "right") return kRight;
    return kPaired;
}

CSkinIconButtonText::Layout CSkinIconButtonText::Arrange(int width, int border, int textWidth,
                                                         int iconWidth, int textAlign,
                                                         int iconAlign) {
    if (iconAlign != kPaired) return {0, width, 0, width};
    // Example: width 100, border 4, text 50 and icon 16 give e = max(30 / 2, 4) = 15. With
    // textAlign kRight the icon takes [15, 31), and the text runs from 35 to min(85, 96) = 85.
    // Otherwise the icon takes [69, 85) and the text [15, 65).
    const int e = std::max((width - border - textWidth - iconWidth) / 2, border);
    if (textAlign == kRight) {
        const int textLeft = e + iconWidth + border;
        return {e, e + iconWidth, textLeft, std::min(textLeft + textWidth, width - border)};
    }
    return {width - e - iconWidth, width - e, e, width - e - iconWidth - border};
}

bool CSkinIconButtonText::Load(const pugi::xml_node& element, const LoadContext& context) {
    if (!CSkinButtonTextCommon::Load(element, context)) return false;
    const Lookup read(element, context.profiles);
    std::string error;
    // A missing icon sheet is allowed. Only a load that reports an error records it, and even then
    // Load still succeeds.
    if (!LoadSpriteSheet(read, "textureIcon", icons_, context.images, error) && !error.empty()) {
        SetLoadError("icon " + error);
    }
    iconBorder_ = 0;
    read.Int("iconBorder", iconBorder_);
    std::string align;
    textAlign_ = read.String("textAlign", align) ? ParseAlign(align) : kPaired;
    align.clear();
    iconAlign_ = read.String("iconAlign", align) ? ParseAlign(align) : kPaired;
    return true;
}

void CSkinIconButtonText::DrawText(Canvas& canvas, int state, const ImageRect& rect) {
    const Font* font = Fonts().Get(state);
    const int textWidth = IgnoreText() || font == nullptr ? 0 : font->Width(Text());
    // States beyond the loaded sheet draw no icon and give it no width in the layout.
    const Bitmap* icon =
        state >= 0 && state < static_cast<int>(icons_.size()) ? &icons_[state] : nullptr;
    const Layout layout =
        Arrange(rect.width, iconBorder_, textWidth, icon ? icon->width : 0, textAlign_, iconAlign_);
    // The pressed state shifts the icon and the text by the same pixel, so they stay aligned.
    const int shift = state == kPressed ? 1 : 0;
    if (icon != nullptr) {
        canvas.DrawImage(
            *icon,
            {rect.x + layout.iconLeft + shift, rect.y + (rect.height - icon->height) / 2 + shift,
             layout.iconRight - layout.iconLeft, icon->height},
            Opacity());
    }
    // Text is skipped without a host because the text renderer comes from Host()->Text().
    if (IgnoreText() || font == nullptr || Host() == nullptr) return;
    const ImageRect textRect = {rect.x + layout.textLeft + Offset().x + shift,
                                rect.y + Offset().y + shift, layout.textRight - layout.textLeft,
                                rect.height};
    DrawTextLine(Host()->Text(), canvas, *font, Text(), textRect, HorizontalAlign::kCenter,
                 VerticalAlign::kCenter, Fonts().Color(state));
}

}  // namespace skin
