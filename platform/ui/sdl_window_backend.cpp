#include "platform/ui/sdl_window_backend.h"

#include <SDL.h>
#include <SDL_shape.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The virtual-key code of an SDL key; 0 for a key the dialogs do not use.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<WPARAM>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<WPARAM>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    switch (key) {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_DELETE:
            return VK_DELETE;
        default:
            return 0;
    }
}

std::optional<MouseButton> ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MouseButton::kLeft;
        case SDL_BUTTON_RIGHT:
            return MouseButton::kRight;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::kMiddle;
        default:
            return std::nullopt;
    }
}

void SetError(std::string* error, std::string_view what) {
    if (error) *error = std::string(what) + ": " + SDL_GetError();
}

}  // namespace

std::unique_ptr<SdlWindowBackend> SdlWindowBackend::Open(const WindowOptions& options,
                                                         std::string* error) {
    // The program handles its own signals; SDL would turn SIGINT and SIGTERM into SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, "SDL video");
        return nullptr;
    }
    // Some drivers leave a message behind after a successful start (dummy: udev).
    SDL_ClearError();
    const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
    // Under x11 an accelerated window surface recreates a shaped window and moves it away.
    if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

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
    std::unique_ptr<SdlWindowBackend> backend(new SdlWindowBackend(window, options.target));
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

SdlWindowBackend::SdlWindowBackend(SDL_Window* window, HWND target)
    : window_(window), canShape_(SDL_IsShapedWindow(window)), input_(target) {
    SDL_SetWindowData(window_, kWindowDataKey, static_cast<SdlEventSink*>(this));
    pump_ = SdlEventPump::Attach();
}

SdlWindowBackend::~SdlWindowBackend() {
    SDL_SetWindowData(window_, kWindowDataKey, nullptr);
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

void SdlWindowBackend::Show() { SDL_ShowWindow(window_); }

void SdlWindowBackend::Hide() { SDL_HideWindow(window_); }

void SdlWindowBackend::OnSdlEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                input_.Post(InputEvent{.kind = InputEvent::Kind::kClose});
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED && presented_) {
                // The surface still holds the last frame.
                SDL_UpdateWindowSurface(window_);
            }
            break;
        case SDL_MOUSEMOTION:
            input_.Post(InputEvent{
                .kind = InputEvent::Kind::kMouseMove, .x = event.motion.x, .y = event.motion.y});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const auto button = ButtonOf(event.button.button)) {
                input_.Post(InputEvent{.kind = event.type == SDL_MOUSEBUTTONDOWN
                                                   ? InputEvent::Kind::kMouseDown
                                                   : InputEvent::Kind::kMouseUp,
                                       .x = event.button.x,
                                       .y = event.button.y,
                                       .button = *button});
            }
            break;
        case SDL_KEYDOWN:
            if (const WPARAM key = VirtualKeyOf(event.key.keysym.sym)) {
                input_.Post(InputEvent{.kind = InputEvent::Kind::kKeyDown,
                                       .key = key,
                                       .repeat = event.key.repeat != 0});
            }
            break;
        default:
            break;
    }
}

}  // namespace platform
