// What the four button-like controls share (button, buttontext, checkbox, buttonicontext): the
// state fonts, the look from a sprite texture (four stretched sprites or 4 x 9 nine-slice
// sprites) or from separate state images, the state shown (disabled, pressed, hover, normal),
// hover and press tracking with the pointer captured, and the shape that decides which pixels
// take the pointer.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "skin/bitmap.h"
#include "skin/control.h"
#include "skin/font_set.h"
#include "skin/lookup_image.h"
#include "skin/values.h"

namespace skin {

// Reads the sheet named by the image attribute (element, else profile) and cuts it into
// sprites; false with the cause in error when the attribute names an image that cannot be
// loaded or cut. An absent attribute gives false with error empty and leaves sprites alone.
bool LoadSpriteSheet(const Lookup& read, const char* attribute, std::vector<Bitmap>& sprites,
                     const SkinImageSource& source, std::string& error, Bitmap* sheet = nullptr);

class CSkinButtonTextCommon : public SkinControl {
public:
    CSkinButtonTextCommon() : SkinControl(kTypeButton) {}

    // Common attributes, the fonts (fontD required), ignoreText, text and the images; whether
    // the images loaded does not decide the load.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    // Why the last load failed, or what of it was left out ("" when nothing).

    // Text in the case of the D font element; repaints.
    void SetText(std::string_view utf8) override;
    // Disabling ends hover and a press in progress.
    void SetEnabled(bool enabled) override;

    void Paint(Canvas& canvas, const Region& clip) override;

    void OnMouseMove(int x, int y) override;
    void OnMouseDown(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    void OnMouseLeave() override;
    void OnFocus(bool gained) override;
    void OnCaptureLost() override;

    bool IsHovered() const { return hover_; }
    // A press is being tracked (the control holds the pointer).
    bool IsTracking() const { return tracking_; }
    // The pressed look: tracking with the pointer over the control.
    bool IsPushed() const { return pushed_; }
    // The state index shown now: kDisabled, then kPressed, then kHover, else kNormal.
    int CurrentState() const;

protected:
    // fontD required, N/H/P from D when missing; then `offset` (default 0,-1).
    bool LoadFonts(const Lookup& read, TextRenderer& renderer);
    // `texture` (sliced; its size from `size` of the element, else of the profile, else the
    // first sprite's size when there are exactly 4 sprites; the shape from the normal state's
    // opaque pixels) or else `imgN` (required) with optional `imgH`, `imgP`, `imgD` (the
    // control takes imgN's size and opaque pixels as its shape).
    bool LoadImages(const Lookup& read, const LoadContext& context);

    // The state code of a state index for the texture: the index itself with 4 sprites, else
    // the first of its nine slices.
    int StateCode(int state) const;
    // The texture's look of state code s over rect; then the text unless imageOnly.
    void DrawState(Canvas& canvas, int code, const ImageRect& rect, bool imageOnly);
    // The text of the state over rect: centred both ways in rect moved by the offset, in the
    // state's font and colour; nothing with ignoreText.
    virtual void DrawText(Canvas& canvas, int state, const ImageRect& rect);

    // Whether (x, y) lies on this control as the dialog sees it (its topmost control there).
    bool PointerOver(int x, int y) const;
    // Ends a press in progress: pushed look off, capture released.
    void EndTracking();

    const FontSet& Fonts() const { return fonts_; }
    const Pair& Offset() const { return offset_; }
    bool IgnoreText() const { return ignoreText_; }
    void SetIgnoreText(bool ignore) { ignoreText_ = ignore; }
    const std::vector<Bitmap>& Sprites() const { return sprites_; }
    std::vector<Bitmap>& MutableSprites() { return sprites_; }

private:
    void DrawImageMode(Canvas& canvas, int state, const ImageRect& rect);
    // The normal state drawn image-only into a cleared bitmap of the control's size; its fully
    // opaque pixels become the shape.
    bool ShapeFromNormalState();

    FontSet fonts_;
    Pair offset_{0, -1};
    bool ignoreText_ = false;
    std::vector<Bitmap> sprites_;
    // Image mode: N, H, P, D; empty when not given.
    Bitmap images_[4];
    bool hover_ = false;
    bool tracking_ = false;
    bool pushed_ = false;
};

}  // namespace skin
