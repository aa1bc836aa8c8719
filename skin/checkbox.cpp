/*
 * Loads and paints a check box. Load reads fonts, flags, an eight-sprite texture and a size, then
 * UpdateGeometry fits the rectangle and shape to the text. Paint picks a sprite from the current
 * state and the checked flag, then draws the text to its right with a font chosen the same way.
 * SetText and SetChecked change the text or the flag and ask for the repaints they need.
 */
#include "skin/checkbox.h"

#include <algorithm>
#include <cstddef>

#include "skin/canvas.h"

namespace skin {

namespace {

constexpr std::size_t kCheckBoxSprites = 8;
constexpr int kTextGap = 3;  // between the box and its text

bool NonZeroSize(const pugi::xml_node& node, Pair& size) {
    Pair read;
    // Only the node's own size attribute is read, with an empty profile, so Load can try the
    // element and the profile as two separate sources.
    if (!node || !Lookup(node, pugi::xml_node()).OwnPair("size", read)) return false;
    // A zero component counts as absent, which lets Load fall back to the profile.
    if (read.x == 0 || read.y == 0) return false;
    size = read;
    return true;
}

}  // namespace

int CSkinCheckBox::SpriteIndex(int state, bool checked) {
    static constexpr int kBase[4] = {/*normal*/ 0, /*hover*/ 4, /*pressed*/ 2, /*disabled*/ 6};
    // state & 3 keeps the table read within its four entries; for example, state 2 checked gives
    // kBase[2] + 1 = 3.
    return kBase[state & 3] + (checked ? 1 : 0);
}

int CSkinCheckBox::TextFontState(int state, bool checked) {
    switch (state) {
        case kNormal:
            return checked ? kPressed : kDisabled;
        case kHover:
            return kPressed;
        case kPressed:
            return kHover;
        default:
            return kDisabled;
    }
}

bool CSkinCheckBox::Load(const pugi::xml_node& element, const LoadContext& context) {
    // Cleared first so that a successful load leaves no earlier message behind.
    SetLoadError("");
    LoadCommon(element);
    const Lookup read(element, context.profiles);
    if (context.text == nullptr || !LoadFonts(read, *context.text)) return false;
    bool ignoreText = false;
    read.Bool("ignoreText", ignoreText);
    SetIgnoreText(ignoreText);
    checked_ = false;
    read.Bool("checked", checked_);

    std::string error;
    Bitmap sheet;
    if (!LoadSpriteSheet(read, "texture", MutableSprites(), context.images, error, &sheet)) {
        SetLoadError(error.empty() ? "texture is not given" : error);
        return false;
    }
    if (Sprites().size() != kCheckBoxSprites) {
        SetLoadError("texture has " + std::to_string(Sprites().size()) +
                     " sprites where a check box needs 8");
        return false;
    }
    // The width of the whole sheet, not of one sprite, is what UpdateGeometry adds to the text
    // width.
    sheetWidth_ = sheet.width;
    if (!NonZeroSize(read.Element(), size_) && !NonZeroSize(read.Profile(), size_)) {
        SetLoadError("size is not given (or has a zero component)");
        return false;
    }

    std::string text;
    read.String("text", text);
    SetTextField(ApplyTextCase(text, Fonts().textCase));
    UpdateGeometry();
    return true;
}

void CSkinCheckBox::UpdateGeometry() {
    const Font* font = Fonts().Get(kDisabled);
    const int textWidth = font != nullptr ? font->Width(Text()) : 0;
    int width = size_.x;
    // Example: text 40 wide, sheet 13, offset x 2 and gap 3 give 58, which is kept when size x is
    // 100. Empty or unmeasurable text keeps the full size width.
    if (textWidth > 0) width = std::min(textWidth + sheetWidth_ + Offset().x + kTextGap, size_.x);
    const ImageRect rect = Rect();
    SetRect({rect.x, rect.y, width, size_.y});
    // The shape follows the reduced width, so a point past it goes to what lies below.
    SetShape(Region::FromRect(0, 0, width, size_.y));
}

void CSkinCheckBox::SetText(std::string_view utf8) {
    Redraw();  // the old area, in case the box shrinks
    SetTextField(ApplyTextCase(utf8, Fonts().textCase));
    UpdateGeometry();
    // The second repaint covers the rectangle after UpdateGeometry has resized it.
    Redraw();
}

void CSkinCheckBox::SetChecked(bool checked) {
    // An unchanged flag causes no repaint.
    if (checked == checked_) return;
    checked_ = checked;
    Redraw();
}

void CSkinCheckBox::Paint(Canvas& canvas, const Region&) {
    const ImageRect rect = Rect();
    // Guards the sprite index below, which can be as high as 7.
    if (Sprites().size() != kCheckBoxSprites) return;
    const int state = CurrentState();
    const Bitmap& box = Sprites()[SpriteIndex(state, checked_)];
    // The box is centred vertically; a 20-high control and a 13-high sprite put it 3 pixels down,
    // by integer division.
    canvas.DrawImage(box, {rect.x, rect.y + (rect.height - box.height) / 2, box.width, box.height},
                     Opacity());
    // The text needs the host's renderer, so without a host only the box is drawn.
    if (IgnoreText() || Host() == nullptr) return;
    const int fontState = TextFontState(state, checked_);
    const Font* font = Fonts().Get(fontState);
    if (font == nullptr) return;
    // The text starts 3 pixels right of the box. Its rectangle nominally ends box width + 3
    // pixels before the control's right edge; the text is clipped to the control instead, since
    // the control's width was measured to hold the whole text.
    const int left = rect.x + box.width + kTextGap + Offset().x;
    const ImageRect textRect = {left, rect.y + Offset().y, rect.x + rect.width - left, rect.height};
    DrawTextLine(Host()->Text(), canvas, *font, Text(), textRect, HorizontalAlign::kLeft,
                 VerticalAlign::kCenter, Fonts().Color(fontState));
}

}  // namespace skin
