/*
 * Draws one required image, img, at the control's place: Load sizes the control and its shape to
 * the image, and Paint draws it whole.
 */
#include "skin/skin_sprite.h"

#include "skin/image_part.h"

namespace skin {

bool CSkinSprite::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    if (!LoadRequiredImage(element, "img", image_, context.images, LoadErrorText())) return false;
    SetRect({Rect().x, Rect().y, image_.width, image_.height});
    SetShape(Region::FromRect(0, 0, image_.width, image_.height));
    return true;
}

void CSkinSprite::Paint(Canvas& canvas, const Region&) {
    DrawImagePart(canvas, image_, Rect().x, Rect().y, image_.width, image_.height);
}

}  // namespace skin
