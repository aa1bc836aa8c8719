// Renders one step of a theme archive offscreen, with its controls and the texts the launcher
// gives them, into a bitmap.
#pragma once

#include <string>

#include "skin/bitmap.h"

namespace skinshot {

struct ShotRequest {
    std::string themeBytes;  // the theme archive (RAR)
    int step = 0;            // the step's `num`
    int variant = -1;        // a size variant's index; -1: the step image's own size
    std::string language;    // a language code of the built-in settings; empty: the first one
};

// The step as the dialog composes it (premultiplied BGRA). False with the cause in error: an
// unreadable archive, a missing or malformed description, a description the dialog cannot be
// built from (with the build's error code), an unknown language, step or size variant.
bool RenderStep(const ShotRequest& request, skin::Bitmap& frame, std::string& error);

}  // namespace skinshot
