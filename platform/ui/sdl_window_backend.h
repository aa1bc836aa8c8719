// The window backend on SDL2: the frame is copied into the window surface (no GPU), input
// becomes messages to the target window. Shapes need a shaped SDL window, which only SDL's x11
// driver offers; with other drivers a shape is kept and reported unsupported, and the window
// stays rectangular.
//
// Dragging by the background: under x11 the backend moves the window itself while the left
// button is held (asking the window manager to do it needs a window manager, and a bare X server
// has none); other drivers that support it get SDL's hit test, so their window system moves the
// window (Wayland lets no client place its own windows).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/sdl_event_pump.h"
#include "platform/ui/window_backend.h"
#include "platform/ui/window_input.h"

struct SDL_Window;

namespace platform {

// Owned and called by one thread, which also receives the window's input (see SdlEventPump).
class SdlWindowBackend final : public WindowBackend, private SdlEventSink {
public:
    // Brings up SDL's video (once per window; SDL counts) and creates the window, hidden and
    // centred on the first screen. Null with SDL's reason in *error when either fails.
    static std::unique_ptr<SdlWindowBackend> Open(const WindowOptions& options, std::string* error);
    ~SdlWindowBackend() override;
    SdlWindowBackend(const SdlWindowBackend&) = delete;
    SdlWindowBackend& operator=(const SdlWindowBackend&) = delete;

    std::string_view Name() const override { return "sdl"; }
    void SetTitle(std::string_view title) override;
    bool Present(const FrameView& frame, std::span<const Rect> damage) override;
    ShapeResult SetShape(const WindowShape& shape) override;
    void SetAlwaysOnTop(bool onTop) override;
    // Also starts text input, so typed text arrives as WM_CHAR.
    void Show() override;
    void Hide() override;
    void SetDragTest(std::function<bool(int x, int y)> isBackground) override;
    void SetIcon(const FrameView& icon) override;
    std::string ClipboardText() override;
    void SetClipboardText(std::string_view utf8) override;
    void Center() override;

    // The SDL window, for tests that look at its surface.
    SDL_Window* Native() const { return window_; }
    // The last shape given, shown or not.
    const std::optional<WindowShape>& Shape() const { return shape_; }
    // True when the window system moves the window for drags (SDL's hit test), false when this
    // backend does.
    bool WindowSystemDrags() const { return hitTest_; }

private:
    // Where the window and the pointer (screen coordinates) were when a drag began.
    struct Drag {
        int windowX;
        int windowY;
        int pointerX;
        int pointerY;
    };

    SdlWindowBackend(SDL_Window* window, HWND target, bool x11);

    void OnSdlEvent(const SDL_Event& event) override;
    // True when the event belongs to a drag of the window by its background (and is not input).
    bool Dragging(const SDL_Event& event);
    void FollowPointer();

    SDL_Window* window_;
    const bool canShape_;
    const bool x11_;
    bool presented_ = false;
    bool hitTest_ = false;
    std::optional<WindowShape> shape_;
    std::function<bool(int x, int y)> isBackground_;
    std::optional<Drag> drag_;
    InputPoster input_;
    std::shared_ptr<SdlEventPump> pump_;
};

// The icon pixels SDL takes (straight, not premultiplied, alpha; B, G, R, A in memory order,
// rows packed) of a premultiplied frame. Empty for an invalid frame.
std::vector<std::uint8_t> StraightAlphaPixels(const FrameView& frame);

}  // namespace platform
