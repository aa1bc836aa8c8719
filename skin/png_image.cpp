#include "skin/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace skin {

namespace {

// What libpng's callbacks work on. Trivially destructible: libpng leaves a read by longjmp, which
// must not skip any destructor, so nothing with one lives in the frames it jumps over.
struct ReadContext {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
    char message[200];
    char warning[200];  // the last one: libpng often says why before it fails
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s",
                  message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    std::snprintf(context->warning, sizeof context->warning, "%s",
                  message != nullptr ? message : "");
}

std::string Reason(const ReadContext& context) {
    std::string reason = std::string("PNG: ") + context.message;
    if (context.warning[0] != '\0') reason += std::string(" (") + context.warning + ")";
    return reason;
}

void OnRead(png_structp png, png_bytep out, png_size_t count) {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (context->size - context->offset < count) png_error(png, "the data ends inside the image");
    std::memcpy(out, context->data + context->offset, count);
    context->offset += count;
}

// Reads the header and asks libpng for 8-bit B, G, R, A rows whatever the file holds. Only
// trivially destructible objects live here (see ReadContext).
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_set_expand(png);    // palette -> RGB, transparency chunk -> alpha, grey below 8 bits -> 8
    png_set_scale_16(png);  // 16-bit samples -> 8 bits, rounded
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque alpha where the file has none
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(*width) * 4) {
        png_error(png, "unsupported pixel layout");
    }
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// Owns libpng's read and info structures.
class ReadStructs {
public:
    explicit ReadStructs(ReadContext* context) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~ReadStructs() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

bool PngImage::Fail(std::string error) {
    bitmap_ = Bitmap();
    error_ = std::move(error);
    return false;
}

bool PngImage::Decode(const void* data, std::size_t size) {
    bitmap_ = Bitmap();
    error_.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size < 8 || png_sig_cmp(bytes, 0, 8) != 0)
        return Fail("not a PNG image (no PNG signature)");

    ReadContext context{bytes, size, 0, {}, {}};
    ReadStructs structs(&context);
    png_structp png = structs.png();
    png_infop info = structs.info();
    if (png == nullptr || info == nullptr) return Fail("PNG: out of memory");
    png_set_read_fn(png, &context, OnRead);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Text and other ancillary chunks are not needed; bound what one chunk may take.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 128);
#ifdef PNG_IGNORE_ADLER32
    // Every chunk's CRC already covers the compressed data; zlib's second checksum over the
    // inflated rows costs about 5 % of building a dialog and finds nothing more.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!ReadHeader(png, info, &width, &height)) return Fail(Reason(context));
    if (static_cast<std::uint64_t>(width) * height > kMaxImagePixels) {
        return Fail("PNG: image of " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels exceeds the limit of " + std::to_string(kMaxImagePixels) + " pixels");
    }
    Bitmap bitmap = Bitmap::Make(static_cast<int>(width), static_cast<int>(height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bitmap.Row(static_cast<int>(y));
    if (!ReadRows(png, info, rows.data())) return Fail(Reason(context));
    Premultiply(bitmap);
    bitmap_ = std::move(bitmap);
    return true;
}

}  // namespace skin
