/*
 * A button whose caption is a sprite cut from an image sheet rather than rendered text. Its Load
 * skips the shared font loading, and its DrawText, reached through the shared DrawState, draws the
 * sheet's sprite for the state index.
 */
#include "skin/button.h"

#include "skin/canvas.h"

namespace skin {

bool CSkinButton::Load(const pugi::xml_node& element, const LoadContext& context) {
    SetLoadError("");
    LoadCommon(element);
    const Lookup read(element, context.profiles);
    bool ignoreText = false;
    read.Bool("ignoreText", ignoreText);
    SetIgnoreText(ignoreText);
    // Unlike the shared Load, a button whose images fail to load fails to load itself.
    if (!LoadImages(read, context)) return false;
    std::string error;
    // An absent text attribute gives false with an empty error, which is no fault here; captions_
    // is then left as it was.
    if (!LoadSpriteSheet(read, "text", captions_, context.images, error) && !error.empty()) {
        // A broken caption sheet leaves the button without caption; it still works.
        SetLoadError("caption " + error);
    }
    return true;
}

void CSkinButton::SetText(std::string_view utf8) { SetTextField(std::string(utf8)); }

void CSkinButton::OnFocus(bool gained) {
    if (!gained) EndTracking();
}

void CSkinButton::DrawText(Canvas& canvas, int state, const ImageRect& rect) {
    // A state beyond the sheet's sprite count draws no caption.
    if (IgnoreText() || state < 0 || state >= static_cast<int>(captions_.size())) return;
    const Bitmap& caption = captions_[state];
    // Integer halving: a caption wider than rect gets a negative offset and overhangs both sides
    // about equally.
    canvas.DrawImage(caption,
                     {rect.x + (rect.width - caption.width) / 2,
                      rect.y + (rect.height - caption.height) / 2, caption.width, caption.height},
                     Opacity());
}

}  // namespace skin
