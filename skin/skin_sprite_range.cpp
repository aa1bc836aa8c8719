#include "skin/skin_sprite_range.h"

#include <algorithm>

#include "skin/image_part.h"

namespace skin {

int SweepPosition(int phase, int range) {
    if (range <= 0) return 0;
    const long long period = 2LL * range;
    // The phase only grows, but a wrapped counter must not move the bar off its track.
    const long long e = ((phase % period) + period) % period;
    return static_cast<int>(e < range ? e : period - e);
}

bool CSkinSpriteRange::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    if (!LoadRequiredImage(element, "imgBg", background_, context.images, LoadErrorText()) ||
        !LoadRequiredImage(element, "imgBar", bar_, context.images, LoadErrorText())) {
        return false;
    }
    SetRect({Rect().x, Rect().y, background_.width, background_.height});
    SetShape(Region::FromRect(0, 0, background_.width, background_.height));
    return true;
}

bool CSkinSpriteRange::SetPhase(int phase) {
    phase_ = phase;
    if (Range() <= 0) return false;
    Redraw();
    return true;
}

void CSkinSpriteRange::Paint(Canvas& canvas, const Region&) {
    const ImageRect& rect = Rect();
    DrawImagePart(canvas, background_, rect.x, rect.y, background_.width, background_.height);
    // The bar may be taller or wider than the background; nothing it paints leaves the control.
    const int x = SweepPosition(phase_, Range());
    DrawImagePart(canvas, bar_, rect.x + x, rect.y, std::min(bar_.width, rect.width - x),
                  std::min(bar_.height, rect.height));
}

}  // namespace skin
