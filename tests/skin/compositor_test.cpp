// The compositor: damage-limited repainting, z-order, showing and hiding layers, hit tests by
// shape, the background with its bottom strip, and pixman's blending against the exact formulas.
#include "skin/compositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/canvas.h"
#include "skin/region.h"

namespace {

using skin::Bitmap;
using skin::Canvas;
using skin::Compositor;
using skin::ImageRect;
using skin::Region;
using skin::RegionBox;

// Colours are 0xAARRGGBB. The helpers below store them a byte at a time, lowest byte first.
constexpr std::uint32_t kGrey = 0xFF808080;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0xFF00FF00;

// Writes each pixel's four bytes lowest first, so memory holds blue, green, red, alpha.
Bitmap Solid(int width, int height, std::uint32_t argb) {
    Bitmap bitmap = Bitmap::Make(width, height);
    for (int i = 0; i < width * height; ++i) {
        for (int k = 0; k < 4; ++k) bitmap.pixels[i * 4 + k] = (argb >> (8 * k)) & 0xFF;
    }
    return bitmap;
}

std::uint32_t PixelAt(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.Row(y) + x * 4;
    // The alpha byte is cast before the shift, because 255 << 24 would overflow a promoted int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void SetPixel(Bitmap& bitmap, int x, int y, std::uint32_t argb) {
    for (int k = 0; k < 4; ++k) bitmap.Row(y)[x * 4 + k] = (argb >> (8 * k)) & 0xFF;
}

// A control stand-in: draws its image stretched over its bounds; its shape is the image's
// non-transparent pixels.
class ImageLayer : public skin::Layer {
public:
    ImageLayer(ImageRect bounds, Bitmap image) : bounds_(bounds), image_(std::move(image)) {
        // Pixels with zero alpha are left out of the shape. The hit test relies on this to fall
        // through transparent pixels.
        skin::RegionFromAlpha(image_, 1, shape_);
    }
    ImageRect Bounds() const override { return bounds_; }
    const Region& Shape() const override { return shape_; }
    // Ignores the region passed in. The canvas's clip alone limits what this draws.
    void Paint(Canvas& canvas, const Region&) override {
        ++paints;
        canvas.DrawImage(image_, bounds_);
    }
    // Counts Paint calls, so tests can check that a layer outside the damage is not drawn.
    int paints = 0;

private:
    ImageRect bounds_;
    Bitmap image_;
    Region shape_;
};

class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        compositor.Resize(40, 30);
        // The compositor gets a pointer to the fixture's bitmap, so assigning a new bitmap to
        // `background` later changes what it draws.
        compositor.SetBackground(&background);
    }
    Bitmap background = Solid(40, 30, kGrey);
    Compositor compositor;
};

TEST_F(CompositorTest, RepaintsOnlyTheDamage) {
    ImageLayer layer({10, 10, 20, 10}, Solid(20, 10, kRed));
    ImageLayer elsewhere({0, 25, 5, 5}, Solid(5, 5, kBlue));
    compositor.AddLayer(layer);
    compositor.AddLayer(elsewhere);
    compositor.Compose();
    ASSERT_EQ(PixelAt(compositor.Frame(), 15, 15), kRed);

    // New colours everywhere; only the damaged rectangle may show them, the rest keeps the old
    // ones as sentinels.
    background = Solid(40, 30, kGreen);
    // Move-assigning keeps the same object that was added, so the compositor now draws blue
    // without any re-registration.
    layer = ImageLayer({10, 10, 20, 10}, Solid(20, 10, kBlue));
    elsewhere.paints = 0;
    // The damage covers x 5 to 15 and y 5 to 15, which includes the layer's corner 10 to 15.
    compositor.Invalidate({5, 5, 10, 10});  // overlaps the layer's top-left corner
    const std::vector<RegionBox> painted = compositor.Compose();

    // Boxes are given as x1, y1, x2, y2, so this is exactly the invalidated rectangle.
    EXPECT_EQ(painted, (std::vector<RegionBox>{{5, 5, 15, 15}}));
    EXPECT_TRUE(compositor.Damage().IsEmpty());
    EXPECT_EQ(elsewhere.paints, 0) << "a layer outside the damage is not painted";
    struct Probe {
        int x, y;
        std::uint32_t expected;
    };
    // Points inside the damage show the new colours: green background at (5, 5) and blue layer at
    // (14, 14). Points just outside it, at x 4, x 15 or y 15, keep the old grey or red.
    for (const Probe& probe : std::vector<Probe>{{5, 5, kGreen},
                                                 {14, 14, kBlue},
                                                 {10, 10, kBlue},
                                                 {4, 5, kGrey},
                                                 {15, 14, kRed},
                                                 {14, 15, kRed},
                                                 {20, 12, kRed},
                                                 {0, 0, kGrey},
                                                 {2, 27, kBlue}}) {
        EXPECT_EQ(PixelAt(compositor.Frame(), probe.x, probe.y), probe.expected)
            << "at " << probe.x << "," << probe.y;
    }
}

TEST_F(CompositorTest, DamageOutsideTheFrameIsDropped) {
    compositor.Compose();
    // The rectangle from x 35 to 55 and y -5 to 5 is clipped to the 40 x 30 frame, which leaves 35
    // to 40 by 0 to 5.
    compositor.Invalidate({35, -5, 20, 10});
    EXPECT_EQ(compositor.Compose(), (std::vector<RegionBox>{{35, 0, 40, 5}}));
    // Damage lying wholly outside the frame leaves nothing to paint.
    compositor.Invalidate({50, 50, 5, 5});
    EXPECT_TRUE(compositor.Compose().empty());
}

TEST_F(CompositorTest, HigherLayerWinsWhereTheyOverlap) {
    ImageLayer bottom({0, 0, 20, 20}, Solid(20, 20, kRed));
    ImageLayer top({10, 10, 20, 20}, Solid(20, 20, kBlue));
    compositor.AddLayer(bottom);
    // Layers added later are drawn over earlier ones. (25, 25) is covered only by `top`, and (35,
    // 5) by neither layer.
    compositor.AddLayer(top);
    compositor.Compose();
    EXPECT_EQ(PixelAt(compositor.Frame(), 5, 5), kRed);
    EXPECT_EQ(PixelAt(compositor.Frame(), 15, 15), kBlue);
    EXPECT_EQ(PixelAt(compositor.Frame(), 25, 25), kBlue);
    EXPECT_EQ(PixelAt(compositor.Frame(), 35, 5), kGrey);

    // Repainting only the overlap keeps the order.
    compositor.Invalidate({12, 12, 4, 4});
    compositor.Compose();
    EXPECT_EQ(PixelAt(compositor.Frame(), 13, 13), kBlue);
}

TEST_F(CompositorTest, HiddenLayerIsNotPaintedAndHidingDamagesItsArea) {
    ImageLayer layer({10, 10, 8, 6}, Solid(8, 6, kRed));
    // Added hidden: the layer is not drawn until SetVisible shows it.
    compositor.AddLayer(layer, false);
    compositor.Compose();
    EXPECT_EQ(layer.paints, 0);
    EXPECT_EQ(PixelAt(compositor.Frame(), 12, 12), kGrey);

    compositor.SetVisible(layer, true);
    // Showing a layer damages exactly its bounds.
    EXPECT_EQ(compositor.Damage(), Region::FromRect(10, 10, 8, 6));
    compositor.Compose();
    EXPECT_EQ(PixelAt(compositor.Frame(), 12, 12), kRed);

    compositor.SetVisible(layer, false);
    EXPECT_FALSE(compositor.IsVisible(layer));
    EXPECT_EQ(compositor.Damage(), Region::FromRect(10, 10, 8, 6));
    // Hiding must not call Paint on the layer, so the count from before the compose has to stay
    // the same.
    const int paints = layer.paints;
    compositor.Compose();
    EXPECT_EQ(layer.paints, paints);
    EXPECT_EQ(PixelAt(compositor.Frame(), 12, 12), kGrey);

    compositor.SetVisible(layer, false);
    EXPECT_TRUE(compositor.Damage().IsEmpty()) << "no change, no damage";

    compositor.SetVisible(layer, true);
    compositor.Compose();
    // Removing a visible layer damages its bounds, so the background comes back where it was
    // drawn.
    compositor.RemoveLayer(layer);
    EXPECT_EQ(compositor.Damage(), Region::FromRect(10, 10, 8, 6));
    compositor.Compose();
    EXPECT_EQ(PixelAt(compositor.Frame(), 12, 12), kGrey);
}

TEST_F(CompositorTest, HitTestByShapeFallsThroughTransparentPixels) {
    // The lower layer is opaque; the upper one overlaps it and has a transparent left column
    // and a transparent pixel at its top-right corner.
    ImageLayer lower({0, 0, 10, 10}, Solid(10, 10, kRed));
    Bitmap ring = Solid(6, 6, kBlue);
    // Column 0 of the ring is cleared to fully transparent, and (5, 0) below is the top-right
    // pixel.
    for (int y = 0; y < 6; ++y) SetPixel(ring, 0, y, 0);
    SetPixel(ring, 5, 0, 0);
    ImageLayer upper({8, 2, 6, 6}, ring);
    // This layer covers the whole frame but is added hidden, so no point hits it.
    ImageLayer hidden({0, 0, 40, 30}, Solid(40, 30, kGreen));
    compositor.AddLayer(lower);
    compositor.AddLayer(upper);
    compositor.AddLayer(hidden, false);

    struct Case {
        int x, y;
        const skin::Layer* expected;
    };
    // `upper` spans x 8 to 14 and y 2 to 8, and `lower` spans 0 to 10. (8, 4) is upper's clear
    // column over `lower`. (13, 2) is upper's clear corner, and nothing lies beneath it.
    for (const Case& c : std::vector<Case>{{9, 4, &upper},
                                           {8, 4, &lower},    // transparent column over lower
                                           {13, 2, nullptr},  // transparent corner, no layer below
                                           {13, 3, &upper},
                                           {2, 2, &lower},
                                           {10, 0, nullptr},
                                           {14, 4, nullptr},  // right of upper's bounds
                                           {30, 20, nullptr}}) {
        EXPECT_EQ(compositor.HitTest(c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
    }
}

TEST(CompositorBackgroundTest, CopiesTheImageAndItsBottomStrip) {
    // Each image row has its own colour, so the row a pixel came from is visible.
    Bitmap image = Bitmap::Make(4, 10);
    for (int y = 0; y < 10; ++y) {
        // Row y gets blue value y * 20, so row 8 reads 160 and row 9 reads 180.
        for (int x = 0; x < 4; ++x) SetPixel(image, x, y, 0xFF000000u | (y * 20));
    }
    Compositor compositor;
    compositor.Resize(6, 6);  // wider than the image, shorter: a cropped step
    // With 2, the 6-high frame shows image rows 0 to 3 on frame rows 0 to 3. The image's last two
    // rows, 8 and 9, go on frame rows 4 and 5.
    compositor.SetBackground(&image, 2);
    compositor.Compose();
    struct Probe {
        int x, y;
        std::uint32_t expected;
    };
    for (const Probe& probe : std::vector<Probe>{{0, 0, 0xFF000000u},
                                                 {3, 3, 0xFF000000u | 60},
                                                 {1, 4, 0xFF000000u | 160},  // image row 8
                                                 {2, 5, 0xFF000000u | 180},  // image row 9
                                                 {4, 0, 0},                  // beyond the image
                                                 {5, 5, 0}}) {
        EXPECT_EQ(PixelAt(compositor.Frame(), probe.x, probe.y), probe.expected)
            << "at " << probe.x << "," << probe.y;
    }
}

// pixman's OVER rounds where BlendImage's formulas round down: the two may differ by 1 per
// channel, never more, also when stretching (both take the source pixel nearest the
// destination pixel's centre).
TEST(CanvasTest, DrawImageMatchesTheBlendFormulasWithinOne) {
    // The set mixes fully clear, fully opaque and partial alphas, so every blend branch is
    // reached.
    const std::vector<std::uint32_t> sources = {0x00000000, 0xFFFFFFFF, 0x80402010, 0x80808080,
                                                0x01010000, 0xFE7F3F00, 0x40000040, 0xC0C00000};
    const std::vector<std::uint32_t> destinations = {0xFFC8C8C8, 0x00000000, 0x80402010, 0xFF000000,
                                                     0x7F7F7F7F};
    const std::vector<std::uint8_t> opacities = {255, 254, 128, 1, 0};
    struct Stretch {
        // The cases cover drawing at the same size, 2x enlargement, shrinking, uneven ratios, and
        // wide spans with both small and large images.
        int imageWidth, imageHeight, width, height;
    };
    // Spans past about 180 pixels need the stretch drawn in pieces (fixed-point
    // rounding); a 1-pixel image over 208 lost its last column without them.
    for (const Stretch& stretch : std::vector<Stretch>{{8, 5, 8, 5},
                                                       {8, 5, 16, 10},
                                                       {8, 5, 4, 3},
                                                       {8, 5, 13, 7},
                                                       {8, 5, 3, 11},
                                                       {1, 1, 208, 3},
                                                       {99, 3, 205, 4},
                                                       {407, 12, 403, 9}}) {
        Bitmap image = Bitmap::Make(stretch.imageWidth, stretch.imageHeight);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Cycles through the sources by (x + 3y + 1), so each pixel differs from its
                // neighbours. A sampling error then shows up as a wrong colour.
                SetPixel(image, x, y, sources[(x + 3 * y + 1) % sources.size()]);
            }
        }
        for (const std::uint32_t destination : destinations) {
            for (const std::uint8_t opacity : opacities) {
                // 460 x 14 holds the widest case, 403 at x 1, and the tallest, 11 at y 2.
                Bitmap reference = Solid(460, 14, destination);
                Bitmap drawn = reference;
                // The rectangle is offset by (1, 2), so untouched pixels border it on the left and
                // top and drawing outside it would show as a difference.
                const ImageRect rect = {1, 2, stretch.width, stretch.height};
                skin::BlendImage(reference, rect, image, opacity);
                {
                    const skin::PixmanView view(drawn);
                    Canvas canvas(view.Raw(), Region::FromRect(0, 0, 460, 14));
                    canvas.DrawImage(image, rect, opacity);
                }
                int worst = 0;
                for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
                    // The bytes promote to int before subtracting, so abs receives the signed
                    // difference of each channel.
                    worst = std::max(worst, std::abs(drawn.pixels[i] - reference.pixels[i]));
                }
                EXPECT_LE(worst, 1)
                    << stretch.width << "x" << stretch.height << " over " << std::hex << destination
                    << std::dec << " at opacity " << int{opacity};
            }
        }
    }
}

TEST(CanvasTest, DrawingStaysInsideTheClipAndTheFrame) {
    Bitmap frame = Solid(10, 10, kGrey);
    {
        const skin::PixmanView view(frame);
        Canvas canvas(view.Raw(), Region::FromRect(0, 0, 5, 10));
        // The fill spans x -3 to 17 and y 2 to 5. The clip of x 0 to 5 and the frame cut it to
        // columns 0 to 4 and rows 2 to 4.
        canvas.Fill({-3, 2, 20, 3}, kRed);
    }
    EXPECT_EQ(PixelAt(frame, 0, 2), kRed);
    EXPECT_EQ(PixelAt(frame, 4, 4), kRed);
    EXPECT_EQ(PixelAt(frame, 5, 2), kGrey);
    EXPECT_EQ(PixelAt(frame, 0, 5), kGrey);

    // A long stretch is drawn in pieces; only the clipped part of it lands, all of that part.
    Bitmap wide = Solid(300, 300, kGrey);
    {
        const skin::PixmanView view(wide);
        Canvas canvas(view.Raw(), Region::FromRect(150, 200, 60, 40));
        // A 1 x 1 image is stretched over the whole 300 x 300 frame. Only the clip, x 150 to 210
        // and y 200 to 240, may change.
        canvas.DrawImage(Solid(1, 1, kBlue), {0, 0, 300, 300});
    }
    // The scan starts one pixel before the clip and ends one pixel past it on each side. Every
    // pixel inside must be blue, and the ring around it must stay grey.
    for (int y = 199; y <= 240; ++y) {
        for (int x = 149; x <= 210; ++x) {
            const bool inside = x >= 150 && x < 210 && y >= 200 && y < 240;
            ASSERT_EQ(PixelAt(wide, x, y), inside ? kBlue : kGrey) << "at " << x << "," << y;
        }
    }
}

}  // namespace
