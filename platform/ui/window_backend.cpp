/*
 * Picks the window backend from the process environment and opens it. An explicit backend name
 * wins; otherwise any sign of a display or a chosen SDL video driver selects SDL, and everything
 * else falls back to the offscreen backend, which needs no display.
 */
#include "platform/ui/window_backend.h"

#include <cstdlib>

#include "platform/ui/offscreen_window_backend.h"
#include "platform/ui/sdl_window_backend.h"

namespace platform {
namespace {

bool IsSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    // An empty value counts as unset, so DISPLAY= with nothing after it does not select SDL.
    return value && *value;
}

}  // namespace

WindowBackendKind ChooseWindowBackend(const EnvironmentLookup& environment) {
    // An unrecognised name, such as "x11", falls through to the display checks below instead of
    // failing.
    if (const char* chosen = environment("LAUNCHER_WINDOW_BACKEND")) {
        const std::string_view name(chosen);
        if (name == "offscreen") return WindowBackendKind::kOffscreen;
        if (name == "sdl") return WindowBackendKind::kSdl;
    }
    if (IsSet(environment, "DISPLAY") || IsSet(environment, "WAYLAND_DISPLAY") ||
        IsSet(environment, "SDL_VIDEODRIVER")) {
        return WindowBackendKind::kSdl;
    }
    return WindowBackendKind::kOffscreen;
}

std::unique_ptr<WindowBackend> CreateWindowBackend(const WindowOptions& options,
                                                   std::string* error) {
    const auto kind = ChooseWindowBackend([](const char* name) { return std::getenv(name); });
    if (kind == WindowBackendKind::kSdl) return SdlWindowBackend::Open(options, error);
    // The offscreen backend is built without opening anything and leaves *error untouched.
    return std::make_unique<OffscreenWindowBackend>(options);
}

}  // namespace platform
