#include "platform/ui/sdl_window_backend.h"

#include <SDL.h>
#include <SDL_shape.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/ui/sdl_input.h"

namespace platform {
namespace {

void SetError(std::string* error, std::string_view what) {
    if (error) *error = std::string(what) + ": " + SDL_GetError();
}

SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* point, void* data) {
    const auto& isBackground = *static_cast<const std::function<bool(int, int)>*>(data);
    return isBackground && isBackground(point->x, point->y) ? SDL_HITTEST_DRAGGABLE
                                                            : SDL_HITTEST_NORMAL;
}

}  // namespace

std::vector<std::uint8_t> StraightAlphaPixels(const FrameView& frame) {
    if (!frame.Valid()) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.width) * frame.height * 4);
    std::uint8_t* to = out.data();
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* from = frame.Row(y);
        for (int x = 0; x < frame.width; ++x, from += 4, to += 4) {
            const unsigned alpha = from[3];
            for (int c = 0; c < 3; ++c) {
                to[c] = alpha == 0 ? 0
                                   : static_cast<std::uint8_t>(
                                         std::min(255u, (from[c] * 255u + alpha / 2) / alpha));
            }
            to[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return out;
}

std::unique_ptr<SdlWindowBackend> SdlWindowBackend::Open(const WindowOptions& options,
                                                         std::string* error) {
    // The program handles its own signals; SDL would turn SIGINT and SIGTERM into SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A dialog that waits for a download must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The click that focuses the window is a click too. SDL's x11 driver drops a press that
    // comes within 10 ms of the focus otherwise, and without a window manager the focus follows
    // the pointer, so a press right after the pointer arrives would be lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, "SDL video");
        return nullptr;
    }
    // Some drivers leave a message behind after a successful start (dummy: udev).
    SDL_ClearError();
    const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
    // Under x11 an accelerated window surface recreates a shaped window and moves it away. SDL
    // reads this when the first window surface is made; the environment must not turn it back on.
    if (x11) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);

    const int width = std::max(options.width, 1);
    const int height = std::max(options.height, 1);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (options.shaped) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window = options.shaped && x11
                             ? SDL_CreateShapedWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                                      SDL_WINDOWPOS_CENTERED, width, height, flags)
                             : SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                                SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) {
        SetError(error, "SDL window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<SdlWindowBackend> backend(new SdlWindowBackend(window, options.target, x11));
    if (!backend->pump_) {
        SetError(error, "SDL events");
        return nullptr;
    }
    // SDL keeps a shaped window off-screen until it has a shape: start with the whole window.
    if (backend->canShape_) {
        const Rect whole{0, 0, width, height};
        backend->SetShape(WindowShape::FromRects(width, height, std::span(&whole, 1)));
    }
    return backend;
}

SdlWindowBackend::SdlWindowBackend(SDL_Window* window, HWND target, bool x11)
    : window_(window), canShape_(SDL_IsShapedWindow(window)), x11_(x11), input_(target) {
    SDL_SetWindowData(window_, kWindowDataKey, static_cast<SdlEventSink*>(this));
    pump_ = SdlEventPump::Attach();
}

SdlWindowBackend::~SdlWindowBackend() {
    SDL_SetWindowData(window_, kWindowDataKey, nullptr);
    if (hitTest_) SDL_SetWindowHitTest(window_, nullptr, nullptr);
    if (pump_) pump_->Detach();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindowBackend::SetTitle(std::string_view title) {
    SDL_SetWindowTitle(window_, std::string(title).c_str());
}

bool SdlWindowBackend::Present(const FrameView& frame, std::span<const Rect> damage) {
    if (!frame.Valid()) return false;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (width != frame.width || height != frame.height) {
        SDL_SetWindowSize(window_, frame.width, frame.height);
        damage = {};
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    // The surface has no alpha: premultiplied colour shows as if over black, which a shaped
    // window hides where the frame is transparent.
    std::vector<SDL_Rect> shown;
    bool converted = true;
    for (const Rect& framePart : PartsToShow(frame, damage)) {
        // The window system may not have given the window its new size yet.
        const Rect part = framePart.ClippedTo(surface->w, surface->h);
        if (part.Empty()) continue;
        auto* target = static_cast<std::uint8_t*>(surface->pixels) +
                       static_cast<std::size_t>(part.y) * surface->pitch +
                       static_cast<std::size_t>(part.x) * surface->format->BytesPerPixel;
        if (SDL_ConvertPixels(part.width, part.height, SDL_PIXELFORMAT_BGRA32,
                              frame.Row(part.y) + static_cast<std::size_t>(part.x) * 4,
                              frame.stride, surface->format->format, target, surface->pitch) != 0) {
            converted = false;
        }
        shown.push_back(SDL_Rect{part.x, part.y, part.width, part.height});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    presented_ = true;
    if (shown.empty()) return converted;
    // Only the damaged rectangles travel to the window system.
    const int updated =
        SDL_UpdateWindowSurfaceRects(window_, shown.data(), static_cast<int>(shown.size()));
    return converted && updated == 0;
}

ShapeResult SdlWindowBackend::SetShape(const WindowShape& shape) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (shape.Width() != width || shape.Height() != height) return ShapeResult::kFailed;
    if (!canShape_) {
        shape_ = shape;
        return ShapeResult::kUnsupported;
    }

    SDL_Surface* mask =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_BGRA32);
    if (!mask) return ShapeResult::kFailed;
    const std::uint8_t* inside = shape.Mask().data();
    for (int y = 0; y < height; ++y) {
        auto* pixel =
            static_cast<std::uint8_t*>(mask->pixels) + static_cast<std::size_t>(y) * mask->pitch;
        for (int x = 0; x < width; ++x, pixel += 4) {
            pixel[0] = pixel[1] = pixel[2] = 0;
            pixel[3] = *inside++ ? 255 : 0;
        }
    }
    SDL_WindowShapeMode mode{};
    mode.mode = ShapeModeBinarizeAlpha;
    mode.parameters.binarizationCutoff = 128;
    const int result = SDL_SetWindowShape(window_, mask, &mode);
    SDL_FreeSurface(mask);
    if (result != 0) return ShapeResult::kFailed;
    shape_ = shape;
    return ShapeResult::kApplied;
}

void SdlWindowBackend::SetAlwaysOnTop(bool onTop) {
    SDL_SetWindowAlwaysOnTop(window_, onTop ? SDL_TRUE : SDL_FALSE);
}

void SdlWindowBackend::Show() {
    SDL_ShowWindow(window_);
    SDL_StartTextInput();
}

void SdlWindowBackend::Hide() { SDL_HideWindow(window_); }

void SdlWindowBackend::SetDragTest(std::function<bool(int x, int y)> isBackground) {
    isBackground_ = std::move(isBackground);
    drag_.reset();
    if (x11_) return;
    // The callback reads isBackground_ through its address, which stays while the window lives.
    hitTest_ = SDL_SetWindowHitTest(window_, isBackground_ ? HitTest : nullptr,
                                    isBackground_ ? &isBackground_ : nullptr) == 0 &&
               isBackground_;
    SDL_ClearError();  // drivers without hit tests say so; this backend drags instead
}

void SdlWindowBackend::SetIcon(const FrameView& icon) {
    std::vector<std::uint8_t> pixels = StraightAlphaPixels(icon);
    if (pixels.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_BGRA32);
    if (!surface) return;
    SDL_SetWindowIcon(window_, surface);  // SDL copies the pixels
    SDL_FreeSurface(surface);
}

std::string SdlWindowBackend::ClipboardText() {
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string copy(text);
    SDL_free(text);
    return copy;
}

void SdlWindowBackend::SetClipboardText(std::string_view utf8) {
    SDL_SetClipboardText(std::string(utf8).c_str());
}

void SdlWindowBackend::Center() {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0) {
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        return;
    }
    // A window larger than the work area keeps its top left corner inside it.
    SDL_SetWindowPosition(window_, area.x + std::max(0, (area.w - width) / 2),
                          area.y + std::max(0, (area.h - height) / 2));
}

void SdlWindowBackend::FollowPointer() {
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&x, &y);
    SDL_SetWindowPosition(window_, drag_->windowX + x - drag_->pointerX,
                          drag_->windowY + y - drag_->pointerY);
    // The release may have happened where this window does not hear of it.
    if (!(buttons & SDL_BUTTON_LMASK)) drag_.reset();
}

bool SdlWindowBackend::Dragging(const SDL_Event& event) {
    if (!isBackground_ || hitTest_) return false;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (drag_ && event.button.button != SDL_BUTTON_LEFT) return true;
            // A left press during a drag means its release went elsewhere: that drag is over.
            drag_.reset();
            if (event.button.button != SDL_BUTTON_LEFT ||
                !isBackground_(event.button.x, event.button.y)) {
                return false;
            }
            {
                // The press is in the window's coordinates of the moment it happened; the window
                // has not moved since. The pointer may have moved on already.
                int x = 0, y = 0;
                SDL_GetWindowPosition(window_, &x, &y);
                drag_ = Drag{x, y, x + event.button.x, y + event.button.y};
            }
            return true;
        case SDL_MOUSEMOTION:
            if (!drag_) return false;
            FollowPointer();
            return true;
        case SDL_MOUSEBUTTONUP:
            if (!drag_) return false;
            if (event.button.button == SDL_BUTTON_LEFT) {
                FollowPointer();
                drag_.reset();
            }
            return true;
        default:
            return false;
    }
}

void SdlWindowBackend::OnSdlEvent(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // The surface still holds the last frame.
        if (presented_) SDL_UpdateWindowSurface(window_);
        return;
    }
    if (Dragging(event)) return;
    for (const InputEvent& input : InputEventsOf(event)) input_.Post(input);
}

}  // namespace platform
