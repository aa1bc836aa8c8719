// The window a dialog draws itself into. The dialog renders whole frames (premultiplied BGRA);
// a backend only shows the finished frame, shapes the window, and reports the window's input as
// messages posted to the dialog's own window (platform/ui/window_input.h), so input reaches the
// dialog thread's message loop in order with everything else posted to it.
//
// Two backends: an SDL window, and an offscreen one that needs no display (tests, and runs
// without a desktop). CreateWindowBackend picks one; nothing else decides.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/ui/frame.h"
#include "platform/ui/window_shape.h"

namespace platform {

struct WindowOptions {
    std::string title;
    int width = 0;  // the size until a frame of another size is presented
    int height = 0;
    HWND target = 0;  // the window that receives the input messages; 0: input is dropped
    // The program draws the whole window, frame included: no decorations, and the window may be
    // given a shape.
    bool shaped = false;
};

enum class ShapeResult {
    kApplied,      // the window has the shape
    kUnsupported,  // the window system cannot shape this window (Wayland without XWayland):
                   // the shape is kept, not shown, and the window stays rectangular. Every
                   // SetShape says so again; the caller logs it once.
    kFailed,       // refused (a shape of another size than the window's, a window system error)
};

// One top-level window, created hidden. Created, used and destroyed on one thread (the owner of
// the target window); input arrives while that thread waits for its message queue.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // "sdl" or "offscreen".
    virtual std::string_view Name() const = 0;
    virtual void SetTitle(std::string_view title) = 0;
    // Shows the frame. damage: the parts that changed since the previous frame (empty: all); the
    // rest of the window may keep what it showed. A frame of another size than the window
    // resizes the window and is shown whole. False for an invalid frame.
    virtual bool Present(const FrameView& frame, std::span<const Rect> damage) = 0;
    // The shape must have the window's current size.
    virtual ShapeResult SetShape(const WindowShape& shape) = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;

    // Points (window coordinates) for which `isBackground` answers true move the window when
    // dragged with the left button, the way a title bar does; their button presses are not
    // reported as input. Called on the owner thread. Null: no such points.
    virtual void SetDragTest(std::function<bool(int x, int y)> isBackground) { (void)isBackground; }
    // The window's icon (premultiplied BGRA like a frame).
    virtual void SetIcon(const FrameView& icon) { (void)icon; }
    // The desktop clipboard's text, empty when it has none; a new text for it.
    virtual std::string ClipboardText() { return {}; }
    virtual void SetClipboardText(std::string_view utf8) { (void)utf8; }
    // Centres the window on the screen it is on (the work area where known).
    virtual void Center() {}
};

enum class WindowBackendKind { kOffscreen, kSdl };

// Reads an environment value; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// LAUNCHER_WINDOW_BACKEND=offscreen|sdl decides; otherwise (or for another value) SDL when a
// display is named (DISPLAY, WAYLAND_DISPLAY) or an SDL video driver is chosen
// (SDL_VIDEODRIVER), offscreen when none is.
WindowBackendKind ChooseWindowBackend(const EnvironmentLookup& environment);

// The backend ChooseWindowBackend picks for this process's environment, with its window open.
// Null with a reason in *error when the window cannot be opened.
std::unique_ptr<WindowBackend> CreateWindowBackend(const WindowOptions& options,
                                                   std::string* error);

}  // namespace platform
