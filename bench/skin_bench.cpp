// The dialog's compositor: pixman's OVER of a full 452x461 frame against a memcpy of it (same
// run), a full repaint of a step with 20 image layers, and the repaint of one button's damage
// (what the pointer entering a button costs). Prints "name value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "skin/bitmap.h"
#include "skin/canvas.h"
#include "skin/compositor.h"
#include "skin/region.h"

namespace {

constexpr int kWidth = 452;
constexpr int kHeight = 461;

// An image with opaque, transparent and translucent parts, premultiplied, as skin images are.
skin::Bitmap Pattern(int width, int height, unsigned seed) {
    skin::Bitmap bitmap = skin::Bitmap::Make(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned alpha = (x * 7 + y * 3 + seed) % 3 == 0 ? 255 : (x + y + seed) % 256;
            for (int k = 0; k < 3; ++k)
                row[x * 4 + k] = ((x * (k + 1) + y + seed) % 256) * alpha / 255;
            row[x * 4 + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return bitmap;
}

// Milliseconds per call of fn: the best of several rounds of `calls` calls.
template <typename Fn>
double BestMs(int calls, Fn fn) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) fn();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / calls);
    }
    return best;
}

class ImageLayer : public skin::Layer {
public:
    ImageLayer(skin::ImageRect bounds, const skin::Bitmap& image)
        : bounds_(bounds),
          image_(image),
          shape_(skin::Region::FromRect(0, 0, bounds.width, bounds.height)) {}
    skin::ImageRect Bounds() const override { return bounds_; }
    const skin::Region& Shape() const override { return shape_; }
    void Paint(skin::Canvas& canvas, const skin::Region&) override {
        canvas.DrawImage(image_, bounds_);
    }

private:
    skin::ImageRect bounds_;
    const skin::Bitmap& image_;
    skin::Region shape_;
};

}  // namespace

int main() {
    const skin::Bitmap source = Pattern(kWidth, kHeight, 1);
    skin::Bitmap target = Pattern(kWidth, kHeight, 2);
    std::vector<std::uint8_t> copy(target.pixels.size());

    // Alternating, so both see the same machine load as far as possible.
    double blendMs = 1e30;
    double memcpyMs = 1e30;
    for (int round = 0; round < 3; ++round) {
        blendMs = std::min(blendMs, BestMs(200, [&] {
                               const skin::PixmanView view(target);
                               skin::Canvas canvas(view.Raw(),
                                                   skin::Region::FromRect(0, 0, kWidth, kHeight));
                               canvas.DrawImage(source, {0, 0, kWidth, kHeight});
                           }));
        memcpyMs = std::min(memcpyMs, BestMs(200, [&] {
                                std::memcpy(copy.data(), source.pixels.data(), copy.size());
                                asm volatile("" : : "r"(copy.data()) : "memory");
                            }));
    }
    std::printf("frame_blend_ms %.4f ms\n", blendMs);
    std::printf("frame_memcpy_ms %.4f ms\n", memcpyMs);

    // A step like the installer's: background, buttons, check boxes, a progress bar, texts'
    // backgrounds and sprites; 20 layers.
    const skin::Bitmap background = Pattern(kWidth, kHeight, 3);
    const skin::Bitmap button = Pattern(100, 30, 4);
    const skin::Bitmap checkbox = Pattern(16, 16, 5);
    const skin::Bitmap bar = Pattern(372, 14, 6);
    const skin::Bitmap panel = Pattern(400, 60, 7);
    const skin::Bitmap sprite = Pattern(48, 48, 8);
    std::vector<std::unique_ptr<ImageLayer>> layers;
    for (int i = 0; i < 4; ++i)
        layers.push_back(
            std::make_unique<ImageLayer>(skin::ImageRect{12 + i * 110, 420, 100, 30}, button));
    for (int i = 0; i < 6; ++i)
        layers.push_back(
            std::make_unique<ImageLayer>(skin::ImageRect{30, 200 + i * 24, 16, 16}, checkbox));
    layers.push_back(std::make_unique<ImageLayer>(skin::ImageRect{40, 370, 372, 14}, bar));
    for (int i = 0; i < 5; ++i)
        layers.push_back(
            std::make_unique<ImageLayer>(skin::ImageRect{26, 40 + i * 30, 400, 60}, panel));
    for (int i = 0; i < 4; ++i)
        layers.push_back(
            std::make_unique<ImageLayer>(skin::ImageRect{380 - i * 60, 10, 48, 48}, sprite));

    skin::Compositor compositor;
    compositor.Resize(kWidth, kHeight);
    compositor.SetBackground(&background);
    for (const auto& layer : layers) compositor.AddLayer(*layer);

    const double frameMs = BestMs(200, [&] {
        compositor.Invalidate({0, 0, kWidth, kHeight});
        compositor.Compose();
    });
    const double hoverMs = BestMs(2000, [&] {
        compositor.InvalidateLayer(*layers[1]);
        compositor.Compose();
    });
    std::printf("frame_ms %.4f ms\n", frameMs);
    std::printf("hover_frame_ms %.4f ms\n", hoverMs);
    std::printf("frame_layers %zu layers\n", layers.size());
    return 0;
}
