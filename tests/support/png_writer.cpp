/*
 * Turns a PngLayout into the bytes of a PNG file in memory, using libpng. EncodePng creates the
 * write and info structs and sends libpng's output through OnWrite into a string and its errors
 * through OnError. It then builds row pointers and palette arrays from the layout and hands them
 * to WriteAll, which writes the header, the optional PLTE and tRNS chunks, and the image. OnError
 * keeps libpng's message in the shared WriteContext and jumps back into WriteAll, so a refused
 * layout becomes false, a test failure with that message, and "". EncodeRgbaPng fills a layout
 * with the defaults: 8-bit RGBA, not interlaced.
 */
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace testing_support {

namespace {

// The one context shared by libpng's error and write callbacks: out collects the file's bytes and
// message holds the last error text, cut to 199 characters.
struct WriteContext {
    std::string* out;
    char message[200];
};

// It must not return to libpng: it leaves through png_longjmp to the setjmp in WriteAll.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    context->out->append(reinterpret_cast<const char*>(data), size);
}

void OnFlush(png_structp) {}

// Only trivially destructible objects live here: libpng leaves by longjmp.
bool WriteAll(png_structp png, png_infop info, const PngLayout* layout, png_bytepp rows,
              png_colorp palette, png_bytep alpha) {
    // setjmp returns nonzero when OnError jumps back, so an error in any libpng call below ends
    // here with false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, layout->width, layout->height, layout->bitDepth, layout->colorType,
                 layout->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS are written only when the layout has entries for them, so other images carry
    // neither chunk.
    if (!layout->palette.empty()) {
        png_set_PLTE(png, info, palette, static_cast<int>(layout->palette.size()));
    }
    if (!layout->paletteAlpha.empty()) {
        png_set_tRNS(png, info, alpha, static_cast<int>(layout->paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::string EncodePng(const PngLayout& layout) {
    std::string out;
    // The same context serves as libpng's error pointer and, below, as its io pointer, and it
    // outlives every libpng call.
    WriteContext context{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        ADD_FAILURE() << "libpng: out of memory";
        return "";
    }
    png_set_write_fn(png, &context, OnWrite, OnFlush);

    const std::size_t height = static_cast<std::size_t>(layout.height);
    // The samples are split evenly over the rows. For example, a 2x3 RGBA 8-bit image has 24 bytes
    // / 3 rows = 8 bytes per row, and bytes left over from the division are not written.
    const std::size_t rowBytes = height > 0 ? layout.samples.size() / height : 0;
    std::vector<png_bytep> rows(height);
    // The samples are copied because libpng takes non-const row pointers, while the layout is
    // const.
    std::vector<std::uint8_t> samples = layout.samples;
    for (std::size_t y = 0; y < height; ++y) rows[y] = samples.data() + y * rowBytes;
    std::vector<png_color> palette;
    for (const auto& entry : layout.palette) palette.push_back({entry[0], entry[1], entry[2]});
    std::vector<png_byte> alpha(layout.paletteAlpha.begin(), layout.paletteAlpha.end());

    const bool ok = WriteAll(png, info, &layout, rows.data(), palette.data(), alpha.data());
    // Freed whether or not the write succeeded; out, which may hold a partial file, is returned
    // only on success.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        ADD_FAILURE() << "libpng refused to write the image: " << context.message;
        return "";
    }
    return out;
}

std::string EncodeRgbaPng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samples = rgba;
    return EncodePng(layout);
}

}  // namespace testing_support
