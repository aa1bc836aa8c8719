// A small anti-aliased raster for the theme generator: premultiplied float RGBA pixels, shapes
// given as signed distance functions, and the sprite-sheet layouts the skin slices.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace theme_gen {

// A colour with straight alpha, channels 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// 0xRRGGBB with an alpha.
constexpr Rgba Hex(std::uint32_t rgb, float alpha = 1.0f) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
            alpha};
}

Rgba Mix(const Rgba& a, const Rgba& b, float t);
float SmoothStep(float edge0, float edge1, float x);

// Signed distances (negative inside) of the shapes the theme is drawn with.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius);
float CircleDistance(float px, float py, float cx, float cy, float radius);
// A line from (ax, ay) to (bx, by) with round caps, half as thick as `radius` * 2.
float CapsuleDistance(float px, float py, float ax, float ay, float bx, float by, float radius);
// Pixel coverage of a shape from its distance at the pixel centre.
inline float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    Box Inflated(int dx, int dy) const { return {x - dx, y - dy, w + 2 * dx, h + 2 * dy}; }
};

class Canvas {
public:
    Canvas() = default;
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Premultiplied.
    const Rgba& At(int x, int y) const { return pixels_[Index(x, y)]; }

    // Draws `paint(x, y)` (straight alpha) over the canvas where `distance(px, py)` (at pixel
    // centres) is inside, within the box (clipped to the canvas).
    template <class Distance, class Paint>
    void Fill(const Box& bounds, Distance distance, Paint paint) {
        const int x0 = std::max(0, bounds.x), y0 = std::max(0, bounds.y);
        const int x1 = std::min(width_, bounds.x + bounds.w);
        const int y1 = std::min(height_, bounds.y + bounds.h);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float cover = Coverage(distance(x + 0.5f, y + 0.5f));
                if (cover > 0.0f) Over(x, y, paint(x + 0.5f, y + 0.5f), cover);
            }
        }
    }
    void FillRoundRect(float x, float y, float w, float h, float radius, const Rgba& color);
    // A rounded rectangle with a border of one pixel inside its edge.
    void FillFramedRoundRect(float x, float y, float w, float h, float radius, const Rgba& fill,
                             const Rgba& border);
    void FillCircle(float cx, float cy, float radius, const Rgba& color);
    void StrokeLine(float ax, float ay, float bx, float by, float width, const Rgba& color);

    // Composites one pixel (straight colour) with a coverage.
    void Over(int x, int y, const Rgba& color, float cover);
    // Draws another canvas over this one at (dx, dy).
    void Draw(const Canvas& source, int dx, int dy);
    // Multiplies every pixel by the factor `keep(px, py)` in 0..1.
    template <class Keep>
    void MaskWith(Keep keep) {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                Rgba& p = pixels_[Index(x, y)];
                const float k = keep(x + 0.5f, y + 0.5f);
                p = {p.r * k, p.g * k, p.b * k, p.a * k};
            }
        }
    }
    // The part (x, y, w, h) as a canvas of its own.
    Canvas Crop(const Box& part) const;

    // 8-bit straight-alpha R, G, B, A rows, as PNG stores them.
    std::vector<std::uint8_t> ToRgba8() const;

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
};

// Sprite sheets. The skin cuts a sheet into its 4-connected groups of visible pixels and numbers
// them in raster order of their first pixel, so sprites are laid out with transparent gaps and
// every sprite must reach its own top row.

// The sprites one under the other, left-aligned, `gap` transparent rows between them.
Canvas StackVertically(const std::vector<Canvas>& sprites, int gap);
// The sprites side by side, top-aligned.
Canvas StackHorizontally(const std::vector<Canvas>& sprites, int gap);
// Nine-slice sheet: each state image (all of one size) is cut at `corner` pixels from each edge
// into top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right pieces;
// a state's pieces form a 3x3 block and the blocks of the states follow one under the other.
Canvas NineSliceSheet(const std::vector<Canvas>& states, int corner, int gap);

// Writes the canvas as an 8-bit RGBA PNG file; false with error set on failure.
bool WritePng(const Canvas& canvas, const std::string& path, std::string& error);

}  // namespace theme_gen
