// Writes a dialog frame as a PNG file (the screenshot tool, the dialog's frame dump).
#pragma once

#include <string>

#include "skin/bitmap.h"

namespace skin {

// An 8-bit RGBA PNG with straight alpha from a premultiplied BGRA bitmap. False with the cause
// in error when the file cannot be written.
bool WritePngFile(const Bitmap& frame, const std::string& path, std::string& error);

}  // namespace skin
