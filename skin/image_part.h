// Small drawing and loading helpers shared by the image-based controls (text, progress, sprite,
// spriteRange).
#pragma once

#include <string>

#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/canvas.h"
#include "skin/skin_image.h"
#include "skin/values.h"

namespace skin {

// Blends the top-left width x height part of the image, unscaled, with its top-left corner at
// (x, y), OVER the canvas with constant alpha 255. The part is limited to the image; nothing is
// drawn for an empty part.
void DrawImagePart(Canvas& canvas, const Bitmap& image, int x, int y, int width, int height,
                   SourceAlpha alpha = SourceAlpha::PerPixel);

// Loads a required image attribute of the element alone; false with error naming the attribute
// and the cause when it is absent or cannot be loaded.
bool LoadRequiredImage(const pugi::xml_node& element, const char* attribute, Bitmap& target,
                       const SkinImageSource& source, std::string& error);

}  // namespace skin
