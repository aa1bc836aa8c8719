// A window backend without a display: the "window" is a pixel buffer of the window's size that
// keeps what was presented, and every other call is recorded. Tests read it back and feed input
// through Inject; the program uses it when there is no display to show a window on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/window_backend.h"
#include "platform/ui/window_input.h"

namespace platform {

// Owned and called by one thread, like every backend.
class OffscreenWindowBackend final : public WindowBackend {
public:
    explicit OffscreenWindowBackend(const WindowOptions& options);

    std::string_view Name() const override { return "offscreen"; }
    void SetTitle(std::string_view title) override { title_ = title; }
    bool Present(const FrameView& frame, std::span<const Rect> damage) override;
    ShapeResult SetShape(const WindowShape& shape) override;
    void SetAlwaysOnTop(bool onTop) override { alwaysOnTop_ = onTop; }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }

    // What the window shows: Width() x Height() pixels, BGRA, rows 4 * Width() bytes apart;
    // all zero (transparent) before the first frame. Valid until the next Present.
    FrameView Shown() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::optional<WindowShape>& Shape() const { return shape_; }
    const std::string& Title() const { return title_; }
    bool Visible() const { return visible_; }
    bool AlwaysOnTop() const { return alwaysOnTop_; }
    int PresentCount() const { return presentCount_; }

    // Input as if the user gave it to the window: posted to the target like a real window's.
    bool Inject(const InputEvent& event) { return input_.Post(event); }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::optional<WindowShape> shape_;
    std::string title_;
    bool visible_ = false;
    bool alwaysOnTop_ = false;
    int presentCount_ = 0;
    InputPoster input_;
};

}  // namespace platform
