// progress: a background image with the left part of a bar image over it, as wide as the
// position's share of the bar.
#pragma once

#include <string>

#include "skin/bitmap.h"
#include "skin/control.h"

namespace skin {

// Owns its two images. Clicks fall through to the dialog. Used on the dialog thread.
class CSkinProgress : public SkinControl, public ISkinProgress {
public:
    CSkinProgress() : SkinControl(kTypeProgress) {}

    // `imgBg` and `imgBar` of the element (never the profile) are required and of one size; the
    // control takes that size.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    void Paint(Canvas& canvas, const Region& clip) override;
    bool HitTest(int, int) const override { return false; }

    // ISkinProgress: the percent is kept within 0..100.
    void SetPosition(int percent) override;
    int Position() const override { return position_; }

    // Why the last Load failed.

private:
    Bitmap background_;
    Bitmap bar_;
    int position_ = 0;
};

}  // namespace skin
