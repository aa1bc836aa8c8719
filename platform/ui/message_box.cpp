/*
 * Reports a start-up error on stderr, then shows an SDL error box only when DISPLAY or
 * WAYLAND_DISPLAY is set and non-empty.
 */
#include "platform/ui/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

void ShowErrorBox(std::string_view text, std::string_view caption) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    // Flushed before the box opens, so the line appears even while the modal box waits.
    std::fflush(stderr);
    if (!HasDisplay()) return;
    const std::string title(caption), message(text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr);
}

}  // namespace platform
