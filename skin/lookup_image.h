// Image attributes read by the lookup rule: from the control's element when it carries the
// attribute, else from its profile (the mask attribute comes from the same element).
#pragma once

#include <string>

#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/skin_image.h"
#include "skin/values.h"

namespace skin {

// LoadSkinImage on the element or, when the element lacks the attribute (or it is empty), on the
// profile; error is cleared first.
bool LoadLookupImage(const Lookup& read, const char* attribute, Bitmap& target,
                     const SkinImageSource& source, std::string* error = nullptr);

// The part of image that falls inside `clip` when the image's top-left lies at (x, y); the whole
// image when it fits. `placed` receives where the returned part goes.
Bitmap CropToRect(const Bitmap& image, int x, int y, const ImageRect& clip, ImageRect& placed);

}  // namespace skin
