/*
 * Helpers for image controls. One composites an unscaled corner of a bitmap onto the canvas
 * through pixman. The other loads a required image with an error naming the element and attribute.
 */
#include "skin/image_part.h"

#include <pixman.h>

#include <algorithm>

namespace skin {

void DrawImagePart(Canvas& canvas, const Bitmap& image, int x, int y, int width, int height,
                   SourceAlpha alpha) {
    width = std::min(width, image.width);
    height = std::min(height, image.height);
    if (width <= 0 || height <= 0) return;
    const PixmanView source(image, alpha);
    if (source.Raw() == nullptr) return;
    pixman_image_composite32(PIXMAN_OP_OVER, source.Raw(), nullptr, canvas.Frame(), 0, 0, 0, 0, x,
                             y, width, height);
}

bool LoadRequiredImage(const pugi::xml_node& element, const char* attribute, Bitmap& target,
                       const SkinImageSource& source, std::string& error) {
    std::string cause;
    if (LoadSkinImage(attribute, element, target, source, &cause)) return true;
    // For example, element `progress` with attribute `image` and no cause gives "progress: image
    // is missing".
    error = std::string(element.name()) + ": " + attribute + " " +
            (cause.empty() ? std::string("is missing") : cause);
    return false;
}

}  // namespace skin
