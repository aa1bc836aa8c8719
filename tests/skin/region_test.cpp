// Window shapes from alpha: exactly the pixels at or above the threshold.
#include "skin/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "skin/bitmap.h"

namespace {

using skin::Bitmap;
using skin::Region;

// A round button of 21x21 pixels with an anti-aliased edge: opaque up to radius 8, alpha falling
// to 0 at radius 10.
Bitmap RoundButton() {
    Bitmap bitmap = Bitmap::Make(21, 21);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const double distance = std::hypot(x - 10.0, y - 10.0);
            const double coverage = std::clamp((10.0 - distance) / 2.0, 0.0, 1.0);
            const auto alpha = static_cast<std::uint8_t>(std::lround(coverage * 255));
            std::uint8_t* p = bitmap.Row(y) + x * 4;
            p[0] = p[1] = p[2] = alpha;  // white, premultiplied
            p[3] = alpha;
        }
    }
    return bitmap;
}

TEST(RegionFromAlphaTest, HoldsExactlyThePixelsAtOrAboveTheThreshold) {
    const Bitmap button = RoundButton();
    for (const int threshold : {255, 50, 1, 0}) {
        SCOPED_TRACE(threshold);
        Region region;
        ASSERT_TRUE(skin::RegionFromAlpha(button, static_cast<std::uint8_t>(threshold), region));
        int inside = 0;
        for (int y = -1; y <= button.height; ++y) {
            for (int x = -1; x <= button.width; ++x) {
                const bool onImage = x >= 0 && y >= 0 && x < button.width && y < button.height;
                const bool expected = onImage && button.Row(y)[x * 4 + 3] >= threshold;
                if (region.Contains(x, y) != expected) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
                inside += expected;
            }
        }
        // The anti-aliased rim makes the thresholds differ; the test would not see a wrong
        // comparison otherwise.
        EXPECT_GT(inside, 0);
        if (threshold == 0) {
            EXPECT_EQ(region, Region::FromRect(0, 0, 21, 21));
        }
    }
    Region opaque, half;
    ASSERT_TRUE(skin::RegionFromAlpha(button, 255, opaque));
    ASSERT_TRUE(skin::RegionFromAlpha(button, 50, half));
    EXPECT_NE(opaque, half);
    EXPECT_EQ(opaque.Extents(), (skin::RegionBox{2, 2, 19, 19}));
}

TEST(RegionFromAlphaTest, EmptyWhenNoPixelQualifiesAndRefusesAnInvalidBitmap) {
    Region region = Region::FromRect(0, 0, 5, 5);
    ASSERT_TRUE(skin::RegionFromAlpha(Bitmap::Make(4, 4), 1, region));
    EXPECT_TRUE(region.IsEmpty());

    Bitmap broken = Bitmap::Make(4, 4);
    broken.pixels.pop_back();
    region = Region::FromRect(0, 0, 5, 5);
    EXPECT_FALSE(skin::RegionFromAlpha(broken, 1, region));
    EXPECT_EQ(region, Region::FromRect(0, 0, 5, 5));
}

}  // namespace
