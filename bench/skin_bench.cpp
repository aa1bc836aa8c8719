// The skinned dialog on the built-in theme, through the real dialog engine, controls and text
// renderer, presented to the offscreen window:
//   skin_build_ms   building the dialog from the theme (decode, slice, regions, fonts)
//   frame_ms        composing and presenting a full repaint of the single-page step
//                   (452x461, 20 controls)
//   hover_frame_ms  the pointer entering or leaving one button: its damage alone
// and pixman's OVER of a full 452x461 frame against a memcpy of it in the same run (the ratio
// blend_vs_memcpy). Prints "name value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "archive/rar_reader.h"
#include "platform/fs.h"
#include "platform/ui/leak_suppressions.h"
#include "platform/ui/offscreen_window_backend.h"
#include "platform/ui/window_input.h"
#include "skin/bitmap.h"
#include "skin/canvas.h"
#include "skin/control_factory.h"
#include "skin/control_ids.h"
#include "skin/skin_dialog.h"
#include "skin/system_text_renderer.h"

LAUNCHER_LEAK_SUPPRESSIONS

namespace {

constexpr int kWidth = 452;
constexpr int kHeight = 461;
constexpr int kSinglePageStep = 12;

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
double BestMs(int calls, Fn fn, int rounds = 7) {
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) fn();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / calls);
    }
    return best;
}

void BlendAgainstMemcpy() {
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
}

// A window that shows frames offscreen: what the launcher's window does with the damage.
class OffscreenWindow : public skin::DialogWindow {
public:
    OffscreenWindow() : backend_(platform::WindowOptions{"bench", kWidth, kHeight, 0, true}) {}
    void Damaged() override {}  // the bench presents after each change itself
    void SetShape(const skin::Region&, int, int) override {}
    void CenterOnScreen() override {}
    void StartTimer(std::uintptr_t, std::uint32_t) override {}
    void StopTimer(std::uintptr_t) override {}
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(std::string_view) override {}

    // Composes what is damaged and presents it.
    void Present(skin::SkinDialog& dialog) {
        const std::vector<skin::RegionBox> boxes = dialog.Compose();
        damage_.clear();
        for (const skin::RegionBox& box : boxes) {
            damage_.push_back({box.left, box.top, box.right - box.left, box.bottom - box.top});
        }
        for (const platform::Rect& rect : damage_)
            damaged_ += std::int64_t{rect.width} * rect.height;
        const skin::Bitmap& frame = dialog.Frame();
        backend_.Present(
            {frame.width, frame.height, static_cast<int>(frame.Stride()), frame.pixels.data()},
            damage_);
    }
    // Pixels presented as damaged so far.
    std::int64_t DamagedPixels() const { return damaged_; }

private:
    platform::OffscreenWindowBackend backend_;
    std::vector<platform::Rect> damage_;
    std::int64_t damaged_ = 0;
};

struct Theme {
    std::string bytes;
    CArchiveHelperRar archive;
    pugi::xml_document description;
};

bool LoadTheme(Theme& theme) {
    std::string config;
    if (!platform::ReadWholeFile(THEME_ARCHIVE, theme.bytes) ||
        !theme.archive.Load(theme.bytes.data(), theme.bytes.size()) ||
        !theme.archive.Lookup("config.xml", config) ||
        !theme.description.load_buffer(config.data(), config.size())) {
        std::fprintf(stderr, "skin_bench: cannot load the theme %s\n", THEME_ARCHIVE);
        return false;
    }
    return true;
}

// A dialog built from the theme with its own text renderer, as the launcher makes it.
struct Dialog {
    explicit Dialog(const Theme& theme, OffscreenWindow& window)
        : engine(window, text, {&theme.archive, ""}, skin::MakeSkinControl) {
        engine.BuildForm(theme.description, {"Talvora Launcher", "", "STEP %d/%d"});
    }
    skin::SystemTextRenderer text;
    skin::SkinDialog engine;
};

}  // namespace

int main() {
    BlendAgainstMemcpy();

    Theme theme;
    if (!LoadTheme(theme)) return 1;
    OffscreenWindow window;
    try {
        // The first build pays for fontconfig's configuration, once per process.
        const auto start = std::chrono::steady_clock::now();
        { Dialog first(theme, window); }
        const std::chrono::duration<double, std::milli> firstMs =
            std::chrono::steady_clock::now() - start;
        const std::clock_t cpuStart = std::clock();
        const double buildMs = BestMs(
            3, [&] { Dialog dialog(theme, window); }, 5);
        // The process's CPU time per build: what the figure is on an idle machine, also when
        // other work shares the cores.
        const double buildCpuMs =
            1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / 15;
        std::printf("skin_build_ms %.2f ms\n", buildMs);
        std::printf("skin_build_cpu_ms %.2f ms\n", buildCpuMs);
        std::printf("skin_build_first_ms %.2f ms\n", firstMs.count());

        Dialog dialog(theme, window);
        skin::SkinDialog& engine = dialog.engine;
        engine.ShowStep(kSinglePageStep, -1);
        window.Present(engine);
        const skin::CSkinForm& step = *engine.CurrentForm();

        const double frameMs = BestMs(100, [&] {
            engine.Invalidate({0, 0, kWidth, kHeight});
            window.Present(engine);
        });

        // The pointer moves onto the install button and back to the background: each move
        // repaints the button alone.
        const skin::SkinControl* button = engine.FindControl(kSingleInstallButtonInstall);
        if (button == nullptr) {
            std::fprintf(stderr,
                         "skin_bench: the theme's single-page step has no install button\n");
            return 1;
        }
        const skin::ImageRect r = button->Rect();
        const platform::LPARAM on = platform::MakePointParam(r.x + r.width / 2, r.y + r.height / 2);
        const platform::LPARAM off = platform::MakePointParam(4, kHeight - 20);
        bool inside = false;
        platform::LRESULT result = 0;
        const std::int64_t damagedBefore = window.DamagedPixels();
        const double hoverMs = BestMs(1000, [&] {
            inside = !inside;
            engine.HandleMessage(platform::WM_MOUSEMOVE, 0, inside ? on : off, result);
            window.Present(engine);
        });
        if (window.DamagedPixels() == damagedBefore) {
            std::fprintf(stderr, "skin_bench: hovering the button presented nothing\n");
            return 1;
        }
        std::printf("frame_ms %.4f ms\n", frameMs);
        std::printf("hover_frame_ms %.4f ms\n", hoverMs);
        std::printf("frame_controls %d controls\n", step.ControlCount());
    } catch (const skin::BuildError& e) {
        std::fprintf(stderr, "skin_bench: the theme cannot be built (error %d): %s\n", e.code,
                     e.reason.c_str());
        return 1;
    }
    return 0;
}
