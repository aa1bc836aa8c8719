// Drawing onto the dialog's frame through pixman: images blended with OVER (stretched where their
// rectangle differs from their size) and solid fills, all clipped to the area being recomposed.
#pragma once

#include <pixman.h>

#include <cstdint>

#include "skin/bitmap.h"
#include "skin/blend.h"
#include "skin/region.h"

namespace skin {

// A view of a premultiplied BGRA bitmap as a pixman a8r8g8b8 image (the same bytes on a
// little-endian machine). Owns the pixman image, not the pixels: the bitmap must outlive it and
// keep its size. Empty (Raw() null) for an empty or invalid bitmap.
class PixmanView {
public:
    // With SourceAlpha::Ignored the image's alpha byte is not read: every pixel counts as opaque.
    explicit PixmanView(const Bitmap& bitmap, SourceAlpha alpha = SourceAlpha::PerPixel);
    ~PixmanView();
    PixmanView(const PixmanView&) = delete;
    PixmanView& operator=(const PixmanView&) = delete;

    pixman_image_t* Raw() const { return image_; }

private:
    pixman_image_t* image_ = nullptr;
};

// What a layer paints into during one pass of the compositor. Everything drawn is clipped to the
// clip region given at construction (dialog coordinates). Used by one thread.
class Canvas {
public:
    // `frame` is the pixman image of the dialog's frame; the clip is copied.
    Canvas(pixman_image_t* frame, const Region& clip);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Blends the whole image, stretched to rect by nearest source pixel (the pixel whose centre
    // is nearest the destination pixel's centre), OVER the frame with the constant opacity.
    // Nothing happens for an empty rect, an empty image or opacity 0. With SourceAlpha::Ignored
    // the image is blended as if it were opaque.
    void DrawImage(const Bitmap& image, const ImageRect& rect, std::uint8_t opacity = 255,
                   SourceAlpha alpha = SourceAlpha::PerPixel);
    // Replaces the rectangle's pixels with one premultiplied colour (0xAARRGGBB).
    void Fill(const ImageRect& rect, std::uint32_t argb);

    // For drawing that needs pixman directly (text); the clip is already set on it.
    pixman_image_t* Frame() const { return frame_; }

private:
    void DrawStretched(pixman_image_t* source, pixman_image_t* mask, const Bitmap& image,
                       const ImageRect& rect);

    pixman_image_t* frame_;
    RegionBox clipBox_;  // the clip's extents, to skip pieces of a stretch outside it
};

}  // namespace skin
