/*
 * Loads and paints a one-line text control. Load reads each attribute through a Lookup, so the
 * element's own value beats its profile's. It presets every field first, so a missing or malformed
 * attribute falls back to a default, and it returns true even when the background image is
 * unusable. The text is put into the configured case on Load and again on each SetText. Paint
 * draws the background image, then the fill, then the text.
 */
#include "skin/skin_text.h"

#include <algorithm>

#include "skin/image_part.h"
#include "skin/lookup_image.h"
#include "skin/values.h"

namespace skin {

namespace {

// The cell height of the window system's default font, for texts whose font is not described.
constexpr int kDefaultFontHeight = 16;

}  // namespace

bool CSkinText::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    const Lookup read(element, context.profiles);

    FontSpec spec;
    textCase_ = TextCase::kAsIs;
    // ReadFontSpec leaves spec alone on failure, so the default face at a 16-pixel cell is used
    // instead.
    if (!ReadFontSpec(read, spec, textCase_)) spec = FontSpec{"", kDefaultFontHeight};
    renderer_ = context.text;
    // Without a renderer, or when Open fails, font_ stays null and Paint draws no text.
    font_ = renderer_ != nullptr ? renderer_->Open(spec) : nullptr;

    std::string text;
    read.String("text", text);
    SetTextField(ApplyTextCase(text, textCase_));

    transparentBg_ = false;
    read.Bool("transparentBg", transparentBg_);
    std::string align;
    read.String("align", align);
    align_ = align == "center"  ? HorizontalAlign::kCenter
             : align == "right" ? HorizontalAlign::kRight
                                : HorizontalAlign::kLeft;
    std::string vertical;
    read.String("alignVertical", vertical);
    alignVertical_ = vertical == "center" ? VerticalAlign::kCenter : VerticalAlign::kTop;
    fontColor_ = 0;
    read.Color("fontColor", fontColor_);
    bgColor_ = 0;
    read.Color("bgColor", bgColor_);
    borders_ = {};
    read.PairOf("borderLR", borders_);
    bgClip_ = false;
    read.Bool("bgClip", bgClip_);

    // An unusable background image only leaves the background undrawn.
    background_ = {};
    if (LoadLookupImage(read, "imgBg", background_, context.images, &LoadErrorText())) {
        SetRect({Rect().x, Rect().y, background_.width, background_.height});
        SetShape(Region::FromRect(0, 0, background_.width, background_.height));
    } else {
        background_ = {};
    }
    return true;
}

void CSkinText::SetText(std::string_view utf8) {
    SkinControl::SetText(ApplyTextCase(utf8, textCase_));
}

void CSkinText::Paint(Canvas& canvas, const Region&) {
    const ImageRect& rect = Rect();
    const std::string& text = SkinControl::Text();
    const int textWidth = font_ != nullptr ? font_->Width(text) : 0;

    if (!background_.Empty()) {
        // With bgClip, only the borders plus the text are covered: borders 4 and 6 around 50
        // pixels of text give 60, never more than the control's width.
        const int width = bgClip_ ? borders_.x + borders_.y + textWidth : rect.width;
        DrawImagePart(canvas, background_, rect.x, rect.y, std::min(width, rect.width), rect.height,
                      SourceAlpha::Ignored);
    }
    if (!transparentBg_) canvas.Fill(rect, OpaqueArgb(bgColor_));
    if (font_ == nullptr || text.empty()) return;

    int x = rect.x + borders_.x;
    if (align_ == HorizontalAlign::kCenter) x = rect.x + rect.width / 2 - textWidth / 2;
    if (align_ == HorizontalAlign::kRight) x = rect.x + rect.width - textWidth;
    int y = rect.y;
    if (alignVertical_ == VerticalAlign::kCenter) {
        // A 20-pixel control with a 16-pixel cell puts the text 1 pixel below its top.
        y = rect.y + (rect.height - font_->Height()) / 2 - 1;
    }
    renderer_->Draw(canvas, *font_, text, x, y, fontColor_, rect);
}

}  // namespace skin
