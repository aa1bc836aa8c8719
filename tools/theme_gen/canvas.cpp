/*
 * A software canvas of float RGBA pixels kept with premultiplied alpha. Shapes are given as signed
 * distance functions (negative inside, zero on the edge) plus a per-pixel color function, and each
 * is filled over a pixel box grown by Around to cover its soft edge. Draw composites a whole
 * canvas with source-over. Crop and the stacking helpers assemble sprite sheets, including
 * nine-slice layouts. ToRgba8 removes the premultiplication before libpng writes 8-bit RGBA.
 */
#include "tools/theme_gen/canvas.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace theme_gen {

// Each channel, alpha included, is interpolated linearly without clamping t: t = 0 gives a, t = 1
// gives b, and t = 0.5 gives the midpoint.
Rgba Mix(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// Hermite easing: with edges 0 and 200, x = 100 gives t = 0.5 and a result of 0.5. Values of x
// outside the edges clamp to 0 or 1.
float SmoothStep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// q measures how far the point lies beyond the straight part of each side. Example: a rect
// 0,0,100,50 with radius 10 and point (50,-5) give qx = -40 and qy = 15, so outside = 15 and the
// result is 15 - 10 = 5, meaning 5 pixels above the top edge.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius) {
    const float hw = w / 2, hh = h / 2;
    const float qx = std::fabs(px - (x + hw)) - (hw - radius);
    const float qy = std::fabs(py - (y + hh)) - (hh - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float CircleDistance(float px, float py, float cx, float cy, float radius) {
    return std::hypot(px - cx, py - cy) - radius;
}

// The point is projected onto the segment, with t clamped to 0..1. A zero-length segment uses t =
// 0 and so becomes a circle around a.
float CapsuleDistance(float px, float py, float ax, float ay, float bx, float by, float radius) {
    const float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    const float length2 = bax * bax + bay * bay;
    const float t = length2 > 0 ? std::clamp((pax * bax + pay * bay) / length2, 0.0f, 1.0f) : 0;
    return std::hypot(pax - bax * t, pay - bay * t) - radius;
}

namespace {

// Gives the integer pixel box around a float rect, with one spare pixel on every side so that soft
// edges are covered. For x = 2.5 and w = 3, x0 = 1 and the right edge is ceil(5.5) + 1 = 7, so the
// width is 6.
Box Around(float x, float y, float w, float h) {
    const int x0 = static_cast<int>(std::floor(x)) - 1, y0 = static_cast<int>(std::floor(y)) - 1;
    return {x0, y0, static_cast<int>(std::ceil(x + w)) + 1 - x0,
            static_cast<int>(std::ceil(y + h)) + 1 - y0};
}

}  // namespace

// The product is taken in size_t so that a large width times height does not overflow int.
Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

// Source-over from a straight color weighted by coverage. Color alpha 0.5 with cover 0.5 gives a =
// 0.25, and the stored result stays premultiplied. No bounds check is made here.
void Canvas::Over(int x, int y, const Rgba& color, float cover) {
    Rgba& d = pixels_[Index(x, y)];
    const float a = color.a * cover;
    d = {color.r * a + d.r * (1 - a), color.g * a + d.g * (1 - a), color.b * a + d.b * (1 - a),
         a + d.a * (1 - a)};
}

void Canvas::FillRoundRect(float x, float y, float w, float h, float radius, const Rgba& color) {
    Fill(
        Around(x, y, w, h),
        [&](float px, float py) { return RoundRectDistance(px, py, x, y, w, h, radius); },
        [&](float, float) { return color; });
}

void Canvas::FillFramedRoundRect(float x, float y, float w, float h, float radius, const Rgba& fill,
                                 const Rgba& border) {
    // The border ring and the inside are drawn as one shape so their shared edge leaves no seam.
    Fill(
        Around(x, y, w, h),
        [&](float px, float py) { return RoundRectDistance(px, py, x, y, w, h, radius); },
        [&](float px, float py) {
            // The inner shape is inset by one pixel, and its coverage blends from border to fill.
            // This leaves a 1-pixel border ring; the radius is kept from going below 0.
            const float inner =
                RoundRectDistance(px, py, x + 1, y + 1, w - 2, h - 2, std::max(radius - 1, 0.0f));
            return Mix(border, fill, Coverage(inner));
        });
}

// The box is the circle's bounding square, which Around then grows by one pixel on each side.
void Canvas::FillCircle(float cx, float cy, float radius, const Rgba& color) {
    Fill(
        Around(cx - radius, cy - radius, 2 * radius, 2 * radius),
        [&](float px, float py) { return CircleDistance(px, py, cx, cy, radius); },
        [&](float, float) { return color; });
}

// The box grows by half the stroke width past each end so that the round caps are covered.
void Canvas::StrokeLine(float ax, float ay, float bx, float by, float width, const Rgba& color) {
    const float r = width / 2;
    Fill(
        Around(std::min(ax, bx) - r, std::min(ay, by) - r, std::fabs(bx - ax) + width,
               std::fabs(by - ay) + width),
        [&](float px, float py) { return CapsuleDistance(px, py, ax, ay, bx, by, r); },
        [&](float, float) { return color; });
}

// Source-over for premultiplied pixels, clipped to this canvas. An offset may be negative or reach
// past the edge; pixels that fall outside are skipped.
void Canvas::Draw(const Canvas& source, int dx, int dy) {
    for (int y = 0; y < source.height_; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= height_) continue;
        for (int x = 0; x < source.width_; ++x) {
            const int tx = x + dx;
            if (tx < 0 || tx >= width_) continue;
            const Rgba& s = source.At(x, y);
            Rgba& d = pixels_[Index(tx, ty)];
            d = {s.r + d.r * (1 - s.a), s.g + d.g * (1 - s.a), s.b + d.b * (1 - s.a),
                 s.a + d.a * (1 - s.a)};
        }
    }
}

// Reads through At without clipping, so part must lie within the canvas.
Canvas Canvas::Crop(const Box& part) const {
    Canvas out(part.w, part.h);
    for (int y = 0; y < part.h; ++y) {
        for (int x = 0; x < part.w; ++x) out.pixels_[out.Index(x, y)] = At(part.x + x, part.y + y);
    }
    return out;
}

// Undoes premultiplication: a stored (0.25, 0, 0, 0.5) becomes a red byte of 128 with alpha 128.
// Pixels whose alpha rounds to 0 stay all zero, which also keeps them out of the division.
std::vector<std::uint8_t> Canvas::ToRgba8() const {
    std::vector<std::uint8_t> out(pixels_.size() * 4);
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        const Rgba& p = pixels_[i];
        const std::uint8_t alpha = byte(p.a);
        if (alpha == 0) continue;  // fully transparent pixels stay 0, 0, 0, 0
        out[i * 4 + 0] = byte(p.r / p.a);
        out[i * 4 + 1] = byte(p.g / p.a);
        out[i * 4 + 2] = byte(p.b / p.a);
        out[i * 4 + 3] = alpha;
    }
    return out;
}

// The sheet is as wide as the widest sprite and as tall as all heights plus the gaps between them.
// Sprites 10 and 20 high with a gap of 2 give 32; an empty list gives 0x0.
Canvas StackVertically(const std::vector<Canvas>& sprites, int gap) {
    int width = 0, height = 0;
    for (const Canvas& s : sprites) {
        width = std::max(width, s.Width());
        height += s.Height() + gap;
    }
    Canvas sheet(width, std::max(height - gap, 0));
    int y = 0;
    for (const Canvas& s : sprites) {
        sheet.Draw(s, 0, y);
        y += s.Height() + gap;
    }
    return sheet;
}

Canvas StackHorizontally(const std::vector<Canvas>& sprites, int gap) {
    int width = 0, height = 0;
    for (const Canvas& s : sprites) {
        height = std::max(height, s.Height());
        width += s.Width() + gap;
    }
    Canvas sheet(std::max(width - gap, 0), height);
    int x = 0;
    for (const Canvas& s : sprites) {
        sheet.Draw(s, x, 0);
        x += s.Width() + gap;
    }
    return sheet;
}

// Each state is cut into a 3×3 grid whose corners are corner pixels square, and the pieces are
// laid out with gap pixels between them. For example, a 40x30 state with corner 8 has middles of
// 24x14 and column offsets 0, 8 and 32. The states are then stacked top to bottom.
Canvas NineSliceSheet(const std::vector<Canvas>& states, int corner, int gap) {
    std::vector<Canvas> blocks;
    for (const Canvas& state : states) {
        const int middleW = state.Width() - 2 * corner, middleH = state.Height() - 2 * corner;
        const int xs[3] = {0, corner, corner + middleW}, ws[3] = {corner, middleW, corner};
        const int ys[3] = {0, corner, corner + middleH}, hs[3] = {corner, middleH, corner};
        std::vector<Canvas> rows;
        for (int i = 0; i < 3; ++i) {
            std::vector<Canvas> pieces;
            for (int j = 0; j < 3; ++j) pieces.push_back(state.Crop({xs[j], ys[i], ws[j], hs[i]}));
            rows.push_back(StackHorizontally(pieces, gap));
        }
        blocks.push_back(StackVertically(rows, gap));
    }
    return StackVertically(blocks, gap);
}

// The rows point into rgba, so that buffer must outlive the write. The file is closed by its
// unique_ptr on every return.
bool WritePng(const Canvas& canvas, const std::string& path, std::string& error) {
    const std::vector<std::uint8_t> rgba = canvas.ToRgba8();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng could not start writing " + path;
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(canvas.Height()));
    for (int y = 0; y < canvas.Height(); ++y) {
        rows[y] =
            const_cast<png_bytep>(rgba.data()) + static_cast<std::size_t>(y) * canvas.Width() * 4;
    }
    // libpng reports errors by jumping back to this point, so the struct is freed and an error
    // returned there. This is set before the first libpng call that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, file.get());
    // Maximum zlib compression: slower, but it gives the smallest file.
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, canvas.Width(), canvas.Height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // fflush catches a failure to write data still held in the stdio buffer, which png_write_png
    // alone would not report.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace theme_gen
