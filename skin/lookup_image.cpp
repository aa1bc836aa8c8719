/*
 * Resolves an image attribute from a control's element or else its profile, and crops a bitmap to
 * a clip rectangle. The list box uses the crop to keep its highlight inside the list.
 */
#include "skin/lookup_image.h"

#include <algorithm>
#include <cstring>

namespace skin {

bool LoadLookupImage(const Lookup& read, const char* attribute, Bitmap& target,
                     const SkinImageSource& source, std::string* error) {
    std::string name;
    const Lookup own(read.Element(), pugi::xml_node());
    // A Lookup without a profile tests the element alone. An element that has the attribute
    // therefore wins even when the profile has it too.
    const pugi::xml_node& holder = own.OwnString(attribute, name) ? read.Element() : read.Profile();
    if (error != nullptr) error->clear();
    if (!holder) return false;
    return LoadSkinImage(attribute, holder, target, source, error);
}

Bitmap CropToRect(const Bitmap& image, int x, int y, const ImageRect& clip, ImageRect& placed) {
    const int left = std::max(x, clip.x);
    const int top = std::max(y, clip.y);
    const int right = std::min(x + image.width, clip.x + clip.width);
    const int bottom = std::min(y + image.height, clip.y + clip.height);
    if (left >= right || top >= bottom) {
        placed = {};
        return {};
    }
    placed = {left, top, right - left, bottom - top};
    if (placed.width == image.width && placed.height == image.height) return image;
    Bitmap part = Bitmap::Make(placed.width, placed.height);
    for (int row = 0; row < placed.height; ++row) {
        // Four bytes per pixel: the source offset skips the columns cut away on the left.
        std::memcpy(part.Row(row), image.Row(top - y + row) + (left - x) * 4, part.Stride());
    }
    return part;
}

}  // namespace skin
