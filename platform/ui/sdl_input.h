// SDL's input events as the input of a drawn window (platform/ui/window_input.h).
#pragma once

#include <vector>

#include "platform/ui/window_input.h"

union SDL_Event;

namespace platform {

// The input one SDL event brings, in order: none for events the dialogs do not use (keys without
// a virtual-key code, the side buttons, window events other than close, leave and focus), one
// kText per code point of typed text. A second left press in quick succession (SDL counts the
// clicks) is a kDoubleClick, a third a plain press again, as the dialogs expect of a double
// click. Mouse events carry the modifier keys held now; key events those the event names.
std::vector<InputEvent> InputEventsOf(const SDL_Event& event);

}  // namespace platform
