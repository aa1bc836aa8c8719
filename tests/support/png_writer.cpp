#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace testing_support {

namespace {

struct WriteContext {
    std::string* out;
    char message[200];
};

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
bool WriteAll(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows,
              png_colorp palette, png_bytep alpha) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colorType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty()) {
        png_set_PLTE(png, info, palette, static_cast<int>(spec->palette.size()));
    }
    if (!spec->paletteAlpha.empty()) {
        png_set_tRNS(png, info, alpha, static_cast<int>(spec->paletteAlpha.size()), nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::string EncodePng(const PngSpec& spec) {
    std::string out;
    WriteContext context{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        ADD_FAILURE() << "libpng: out of memory";
        return "";
    }
    png_set_write_fn(png, &context, OnWrite, OnFlush);

    const std::size_t height = static_cast<std::size_t>(spec.height);
    const std::size_t rowBytes = height > 0 ? spec.samples.size() / height : 0;
    std::vector<png_bytep> rows(height);
    std::vector<std::uint8_t> samples = spec.samples;
    for (std::size_t y = 0; y < height; ++y) rows[y] = samples.data() + y * rowBytes;
    std::vector<png_color> palette;
    for (const auto& entry : spec.palette) palette.push_back({entry[0], entry[1], entry[2]});
    std::vector<png_byte> alpha(spec.paletteAlpha.begin(), spec.paletteAlpha.end());

    const bool ok = WriteAll(png, info, &spec, rows.data(), palette.data(), alpha.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        ADD_FAILURE() << "libpng refused to write the image: " << context.message;
        return "";
    }
    return out;
}

std::string EncodeRgbaPng(int width, int height, const std::vector<std::uint8_t>& rgba) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.samples = rgba;
    return EncodePng(spec);
}

}  // namespace testing_support
