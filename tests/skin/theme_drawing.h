// Drawing a theme's control images the way the dialog lays them out, for the default-theme checks
// and previews: textures by state (whole sprites or nine slices), cropped steps with their bottom
// strip.
#pragma once

#include <vector>

#include "skin/bitmap.h"
#include "skin/blend.h"

namespace skin_testing {

// State s of a button texture over rect: with 36 sprites the nine slices s..s+8 (corners at
// their size, edges and centre stretched), with 4 sprites sprite s stretched over it.
inline void DrawButtonState(skin::Bitmap& target, const skin::ImageRect& rect,
                            const std::vector<skin::Bitmap>& sprites, int state) {
    if (sprites.size() == 4) {
        skin::BlendImage(target, rect, sprites[state], 255);
        return;
    }
    if (sprites.size() != 36) return;
    const int s = state * 9;
    const int xs[4] = {rect.x, rect.x + sprites[s].width,
                       rect.x + rect.width - sprites[s + 8].width, rect.x + rect.width};
    const int ys[4] = {rect.y, rect.y + sprites[s].height,
                       rect.y + rect.height - sprites[s + 8].height, rect.y + rect.height};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            skin::BlendImage(target, {xs[j], ys[i], xs[j + 1] - xs[j], ys[i + 1] - ys[i]},
                             sprites[s + 3 * i + j], 255);
        }
    }
}

// The step image cropped to width x height, its last `down` rows drawn at the bottom.
inline skin::Bitmap CropStep(const skin::Bitmap& image, int width, int height, int down) {
    skin::Bitmap out = skin::Bitmap::Make(width, height);
    for (int y = 0; y < height; ++y) {
        const int from = (down > 0 && y >= height - down) ? image.height - (height - y) : y;
        std::copy_n(image.Row(from), static_cast<std::size_t>(width) * 4, out.Row(y));
    }
    return out;
}

}  // namespace skin_testing
