// sprite: one image (with its mask) drawn at the control's place, which takes the image's size.
#pragma once

#include <string>

#include "skin/bitmap.h"
#include "skin/control.h"

namespace skin {

// Owns its image. Clicks on it fall through to the dialog (a drag starts there). Used on the
// dialog thread.
class CSkinSprite : public SkinControl {
public:
    CSkinSprite() : SkinControl(kTypeSprite) {}

    // `img` of the element (never the profile) is required.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    void Paint(Canvas& canvas, const Region& clip) override;
    bool HitTest(int, int) const override { return false; }

    // Why the last Load failed.

private:
    Bitmap image_;
};

}  // namespace skin
