/*
 * Saves a premultiplied BGRA frame as a PNG through libpng's simplified write API. The frame is
 * first converted to straight RGBA in a separate buffer, so the frame itself is left alone.
 * Failures are reported through `error`, including libpng's own message.
 */
#include "skin/png_file.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace skin {

namespace {

// Premultiplied BGRA back to straight RGBA, rounded to the nearest value.
std::vector<std::uint8_t> StraightRgba(const Bitmap& frame) {
    std::vector<std::uint8_t> rgba(frame.pixels.size());
    for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
        const unsigned a = frame.pixels[i + 3];
        const auto straight = [a](unsigned c) -> std::uint8_t {
            if (a == 0) return 0;
            // Example: premultiplied 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. Fully
            // transparent pixels become zero.
            return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
        };
        // Bytes 0 and 2 swap places, turning BGRA order into RGBA.
        rgba[i] = straight(frame.pixels[i + 2]);
        rgba[i + 1] = straight(frame.pixels[i + 1]);
        rgba[i + 2] = straight(frame.pixels[i]);
        rgba[i + 3] = static_cast<std::uint8_t>(a);
    }
    return rgba;
}

}  // namespace

bool WritePngFile(const Bitmap& frame, const std::string& path, std::string& error) {
    if (frame.Empty() || !frame.Valid()) {
        error = "the frame is empty";
        return false;
    }
    const std::vector<std::uint8_t> rgba = StraightRgba(frame);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(frame.width);
    image.height = static_cast<png_uint_32>(frame.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(),
                                 static_cast<png_int_32>(frame.Stride()), nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace skin
