/*
 * Turns the icon's PNG bytes into the pixmaps the StatusNotifierItem protocol carries. libpng's
 * simplified API decodes the image straight into A, R, G, B bytes, and a box filter derives each
 * host size from that single decoded image. Decoding, the size check and scaling all happen in one
 * call, and any failure gives an empty list plus a message.
 */
#include "platform/ui/tray_pixmap.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr int kLargestSide = 1024;
// The image's own size is always first in the list. A host size equal to its longer side is
// skipped so that size is not produced twice.
constexpr int kHostSizes[] = {16, 22, 32, 48};

// Scales by averaging the source pixels each target pixel covers (at least one), weighted by
// their alpha so that transparent pixels lend no colour.
TrayPixmap Scale(const TrayPixmap& source, int width, int height) {
    TrayPixmap target{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        // Target row y covers source rows [y0, y1), widened to one row when enlarging. For
        // example, 48 rows to 16 rows: row 3 covers rows 9 to 11. 16 rows to 48 rows: row 5 covers
        // row 1 only.
        const int y0 = y * source.height / height;
        const int y1 = std::max(y0 + 1, (y + 1) * source.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * source.width / width;
            const int x1 = std::max(x0 + 1, (x + 1) * source.width / width);
            std::uint64_t alpha = 0, red = 0, green = 0, blue = 0, count = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &source.argb[(std::size_t(sy) * source.width + sx) * 4];
                    alpha += p[0];
                    // For example, an opaque red pixel averaged with a fully transparent blue
                    // pixel gives alpha 255/2 = 127, red 255 and blue 0.
                    red += std::uint64_t(p[1]) * p[0];
                    green += std::uint64_t(p[2]) * p[0];
                    blue += std::uint64_t(p[3]) * p[0];
                    ++count;
                }
            }
            std::uint8_t* q = &target.argb[(std::size_t(y) * width + x) * 4];
            q[0] = static_cast<std::uint8_t>(alpha / count);
            // A fully transparent area keeps colour 0 from the zero-filled vector, and this check
            // also avoids dividing by zero.
            if (alpha != 0) {
                q[1] = static_cast<std::uint8_t>(red / alpha);
                q[2] = static_cast<std::uint8_t>(green / alpha);
                q[3] = static_cast<std::uint8_t>(blue / alpha);
            }
        }
    }
    return target;
}

}  // namespace

std::vector<TrayPixmap> MakeTrayPixmaps(std::string_view png, std::string* error) {
    png_image image;
    // libpng's simplified API needs a zeroed png_image with its version set before the first read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        *error = std::string("the icon is no PNG image: ") + image.message;
        return {};
    }
    // The check uses only the header, so it runs before any pixel buffer is allocated. It caps
    // that buffer at 1024 x 1024 x 4 bytes.
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide ||
        image.height > kLargestSide) {
        *error = "the icon is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " pixels, more than " + std::to_string(kLargestSide) + " on a side";
        png_image_free(&image);
        return {};
    }
    // PNG_FORMAT_ARGB lays every pixel out as the bytes A, R, G, B: the protocol's order.
    image.format = PNG_FORMAT_ARGB;
    TrayPixmap original{static_cast<int>(image.width), static_cast<int>(image.height),
                        std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means rows packed at width * 4 bytes, matching the buffer that
    // PNG_IMAGE_SIZE sized.
    if (!png_image_finish_read(&image, nullptr, original.argb.data(), 0, nullptr)) {
        *error = std::string("the icon cannot be decoded: ") + image.message;
        png_image_free(&image);
        return {};
    }
    std::vector<TrayPixmap> pixmaps{original};
    const int longer = std::max(original.width, original.height);
    for (const int size : kHostSizes) {
        if (size == longer) continue;
        // Both sides are scaled by size / longer, with a minimum of 1. For example, 64x32 at size
        // 22 gives 22x11, and a 20x1 strip at size 16 gives 16x1.
        const int width = std::max(1, original.width * size / longer);
        const int height = std::max(1, original.height * size / longer);
        pixmaps.push_back(Scale(original, width, height));
    }
    return pixmaps;
}

}  // namespace platform
