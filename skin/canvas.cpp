#include "skin/canvas.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace skin {

static_assert(std::endian::native == std::endian::little,
              "pixman's a8r8g8b8 is B, G, R, A in memory only on little-endian machines");

namespace {

// numerator / to in 16.16 fixed point, rounded up.
pixman_fixed_t FixedRatioUp(std::int64_t numerator, int to) {
    return static_cast<pixman_fixed_t>(((numerator << 16) + to - 1) / to);
}

// How many destination pixels of a stretch from `from` to `to` pixels one transform may cover.
// pixman adds the fixed-point scale once per pixel; rounded up, it gains at most one unit per
// pixel on the exact position, and the gain must stay below the distance from any destination
// pixel's centre to the next source edge, at least 1/(2 to) source pixel = 32768 / to units.
int PieceLength(int from, int to) { return from == to ? to : std::clamp(16384 / to, 1, to); }

}  // namespace

PixmanView::PixmanView(const Bitmap& bitmap, SourceAlpha alpha) {
    if (bitmap.Empty() || !bitmap.Valid()) return;
    // pixman only reads a source image; the frame's own view is written through the same call.
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(bitmap.pixels.data()));
    const pixman_format_code_t format =
        alpha == SourceAlpha::PerPixel ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
    image_ = pixman_image_create_bits(format, bitmap.width, bitmap.height, bits,
                                      static_cast<int>(bitmap.Stride()));
}

PixmanView::~PixmanView() {
    if (image_ != nullptr) pixman_image_unref(image_);
}

Canvas::Canvas(pixman_image_t* frame, const Region& clip)
    : frame_(frame), clipBox_(clip.Extents()) {
    pixman_image_set_clip_region32(frame_, const_cast<pixman_region32_t*>(clip.Raw()));
}

Canvas::~Canvas() { pixman_image_set_clip_region32(frame_, nullptr); }

void Canvas::DrawImage(const Bitmap& image, const ImageRect& rect, std::uint8_t opacity,
                       SourceAlpha alpha) {
    if (rect.width <= 0 || rect.height <= 0 || opacity == 0) return;
    const PixmanView source(image, alpha);
    if (source.Raw() == nullptr) return;

    pixman_image_t* mask = nullptr;
    if (opacity != 255) {
        const pixman_color_t alpha = {0, 0, 0, static_cast<std::uint16_t>(opacity * 257)};
        mask = pixman_image_create_solid_fill(&alpha);
    }
    if (rect.width == image.width && rect.height == image.height) {
        pixman_image_composite32(PIXMAN_OP_OVER, source.Raw(), mask, frame_, 0, 0, 0, 0, rect.x,
                                 rect.y, rect.width, rect.height);
    } else {
        DrawStretched(source.Raw(), mask, image, rect);
    }
    if (mask != nullptr) pixman_image_unref(mask);
}

// pixman samples the source at each destination pixel's centre mapped through the transform and,
// for the nearest filter, takes the pixel before an exact edge. The positions are rounded up and
// one unit added so that a centre on an edge takes the pixel after it, as BlendImage does; the
// stretch is drawn in pieces short enough that the rounding never reaches the next edge (nor,
// at the last pixel, past the image).
void Canvas::DrawStretched(pixman_image_t* source, pixman_image_t* mask, const Bitmap& image,
                           const ImageRect& rect) {
    pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const pixman_fixed_t scaleX = FixedRatioUp(image.width, rect.width);
    const pixman_fixed_t scaleY = FixedRatioUp(image.height, rect.height);
    const int columns = PieceLength(image.width, rect.width);
    const int rows = PieceLength(image.height, rect.height);
    for (int top = 0; top < rect.height; top += rows) {
        const int height = std::min(rows, rect.height - top);
        if (rect.y + top >= clipBox_.bottom || rect.y + top + height <= clipBox_.top) continue;
        for (int left = 0; left < rect.width; left += columns) {
            const int width = std::min(columns, rect.width - left);
            if (rect.x + left >= clipBox_.right || rect.x + left + width <= clipBox_.left) continue;
            pixman_transform_t transform;
            pixman_transform_init_scale(&transform, scaleX, scaleY);
            transform.matrix[0][2] =
                FixedRatioUp(std::int64_t{left} * image.width, rect.width) + pixman_fixed_e;
            transform.matrix[1][2] =
                FixedRatioUp(std::int64_t{top} * image.height, rect.height) + pixman_fixed_e;
            pixman_image_set_transform(source, &transform);
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, frame_, 0, 0, 0, 0,
                                     rect.x + left, rect.y + top, width, height);
        }
    }
}

void Canvas::Fill(const ImageRect& rect, std::uint32_t argb) {
    if (rect.width <= 0 || rect.height <= 0) return;
    const auto channel = [argb](int shift) {
        return static_cast<std::uint16_t>(((argb >> shift) & 0xFFu) * 257u);
    };
    const pixman_color_t color = {channel(16), channel(8), channel(0), channel(24)};
    // Kept inside the frame: pixman's fill writes wherever the clip lets it.
    const pixman_box32_t box = {std::max(rect.x, 0), std::max(rect.y, 0),
                                std::min(rect.x + rect.width, pixman_image_get_width(frame_)),
                                std::min(rect.y + rect.height, pixman_image_get_height(frame_))};
    if (box.x1 >= box.x2 || box.y1 >= box.y2) return;
    pixman_image_fill_boxes(PIXMAN_OP_SRC, frame_, &color, 1, &box);
}

}  // namespace skin
