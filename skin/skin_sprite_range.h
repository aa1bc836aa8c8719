// spriteRange: the busy bar that sweeps a bar image back and forth over a background image as
// the dialog's animation phase grows.
#pragma once

#include <string>

#include "skin/bitmap.h"
#include "skin/control.h"

namespace skin {

// The bar's left edge for a phase within a range of r pixels: out from 0 to r, back to 0, again;
// 0 when r is not positive.
int SweepPosition(int phase, int range);

// Owns its two images. Clicks fall through to the dialog. Used on the dialog thread.
class CSkinSpriteRange : public SkinControl, public ISkinSpriteRange {
public:
    CSkinSpriteRange() : SkinControl(kTypeSpriteRange) {}

    // `imgBg` and `imgBar` of the element (never the profile) are required; the control takes
    // the background's size.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    void Paint(Canvas& canvas, const Region& clip) override;
    bool HitTest(int, int) const override { return false; }

    // ISkinSpriteRange
    bool SetPhase(int phase) override;

    // Background width minus bar width.
    int Range() const { return background_.width - bar_.width; }
    // Why the last Load failed.

private:
    Bitmap background_;
    Bitmap bar_;
    int phase_ = 0;
};

}  // namespace skin
