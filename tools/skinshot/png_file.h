// Writes a dialog frame as a PNG file.
#pragma once

#include <string>

#include "skin/bitmap.h"

namespace skinshot {

// An 8-bit RGBA PNG with straight alpha from a premultiplied BGRA bitmap. False with the cause
// in error when the file cannot be written.
bool WritePng(const skin::Bitmap& frame, const std::string& path, std::string& error);

}  // namespace skinshot
