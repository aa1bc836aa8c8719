// The window backend on SDL2: the frame is copied into the window surface (no GPU), input
// becomes messages to the target window. Shapes need a shaped SDL window, which only SDL's x11
// driver offers; with other drivers a shape is kept and reported unsupported.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/sdl_event_pump.h"
#include "platform/ui/window_backend.h"
#include "platform/ui/window_input.h"

struct SDL_Window;

namespace platform {

// Owned and called by one thread, which also receives the window's input (see SdlEventPump).
class SdlWindowBackend final : public WindowBackend, private SdlEventSink {
public:
    // Brings up SDL's video (once per window; SDL counts) and creates the window, hidden.
    // Null with SDL's reason in *error when either fails.
    static std::unique_ptr<SdlWindowBackend> Open(const WindowOptions& options, std::string* error);
    ~SdlWindowBackend() override;
    SdlWindowBackend(const SdlWindowBackend&) = delete;
    SdlWindowBackend& operator=(const SdlWindowBackend&) = delete;

    std::string_view Name() const override { return "sdl"; }
    void SetTitle(std::string_view title) override;
    bool Present(const FrameView& frame, std::span<const Rect> damage) override;
    ShapeResult SetShape(const WindowShape& shape) override;
    void SetAlwaysOnTop(bool onTop) override;
    void Show() override;
    void Hide() override;

    // The SDL window, for tests that look at its surface.
    SDL_Window* Native() const { return window_; }
    // The last shape given, shown or not.
    const std::optional<WindowShape>& Shape() const { return shape_; }

private:
    SdlWindowBackend(SDL_Window* window, HWND target);

    void OnSdlEvent(const SDL_Event& event) override;

    SDL_Window* window_;
    const bool canShape_;
    bool presented_ = false;
    std::optional<WindowShape> shape_;
    InputPoster input_;
    std::shared_ptr<SdlEventPump> pump_;
};

}  // namespace platform
