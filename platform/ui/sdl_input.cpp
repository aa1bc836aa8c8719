/*
 * Turns one SDL event into the list of InputEvent values a drawn dialog consumes. InputEventsOf
 * switches on the event type and hands each case to a helper: keycodes become virtual-key codes,
 * the three main buttons become MouseButton values, wheel notches are scaled, and window events
 * are narrowed to close, leave and focus. Mouse events get their position plus the modifiers held
 * at the time of translation. Whatever a helper rejects gives an empty list, so a caller can post
 * each element as it comes.
 */
#include "platform/ui/sdl_input.h"

#include <SDL.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "platform/text.h"

namespace platform {
namespace {

// The virtual-key code of an SDL key; 0 for a key the dialogs do not use.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    // Letter keycodes form one contiguous range, so the offset maps them onto the uppercase codes,
    // e.g. SDLK_c gives 'A' + 2 = 'C'; digits and F1 to F12 are mapped the same way.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<WPARAM>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<WPARAM>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    switch (key) {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        // Keypad Enter counts as the main Return key.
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
            // Other buttons, such as the side buttons, give nullopt, and the caller then emits
            // nothing.
            return std::nullopt;
    }
}

InputEvent MouseEvent(InputEvent::Kind kind, int x, int y) {
    // SDL mouse events carry no modifier field, so the current modifier state is read instead.
    const SDL_Keymod held = SDL_GetModState();
    return InputEvent{.kind = kind,
                      .x = x,
                      .y = y,
                      .shift = (held & KMOD_SHIFT) != 0,
                      .control = (held & KMOD_CTRL) != 0};
}

// The turn of the wheel in kWheelDelta per notch, > 0 away from the user. Fine-grained wheels
// and touchpads report fractions of a notch.
int WheelTurnOf(const SDL_MouseWheelEvent& wheel) {
    // The precise value is preferred when set; otherwise the whole notches in y are used. For
    // example, half a notch from a touchpad gives half of kWheelDelta, rounded to the nearest
    // integer.
    float notches = wheel.preciseY != 0 ? wheel.preciseY : static_cast<float>(wheel.y);
    // With flipped (natural) scrolling SDL reports the opposite sign, so it is negated to keep a
    // value above zero meaning away from the user.
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    return static_cast<int>(std::lround(notches * kWheelDelta));
}

std::optional<InputEvent> WindowInputOf(const SDL_WindowEvent& window) {
    switch (window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return InputEvent{.kind = InputEvent::Kind::kClose};
        case SDL_WINDOWEVENT_LEAVE:
            return InputEvent{.kind = InputEvent::Kind::kMouseLeave};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return InputEvent{.kind = InputEvent::Kind::kFocus,
                              .focused = window.event == SDL_WINDOWEVENT_FOCUS_GAINED};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<InputEvent> InputEventsOf(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (const auto input = WindowInputOf(event.window)) return {*input};
            return {};
        case SDL_MOUSEMOTION:
            return {MouseEvent(InputEvent::Kind::kMouseMove, event.motion.x, event.motion.y)};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = ButtonOf(event.button.button);
            if (!button) return {};
            InputEvent::Kind kind = InputEvent::Kind::kMouseUp;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                // Only the left button counts. Click counts 1, 2, 3 and 4 give down, double, down,
                // double.
                const bool second = *button == MouseButton::kLeft && event.button.clicks >= 2 &&
                                    event.button.clicks % 2 == 0;
                kind = second ? InputEvent::Kind::kDoubleClick : InputEvent::Kind::kMouseDown;
            }
            InputEvent input = MouseEvent(kind, event.button.x, event.button.y);
            input.button = *button;
            return {input};
        }
        case SDL_MOUSEWHEEL: {
            InputEvent input =
                MouseEvent(InputEvent::Kind::kWheel, event.wheel.mouseX, event.wheel.mouseY);
            input.wheel = WheelTurnOf(event.wheel);
            if (input.wheel == 0) return {};  // a sideways turn
            return {input};
        }
        case SDL_KEYDOWN: {
            const WPARAM key = VirtualKeyOf(event.key.keysym.sym);
            // Unmapped keys are dropped; typed characters arrive separately as SDL_TEXTINPUT.
            if (key == 0) return {};
            // Unlike mouse events, key events take their modifiers from the event itself.
            const Uint16 held = event.key.keysym.mod;
            return {InputEvent{.kind = InputEvent::Kind::kKeyDown,
                               .key = key,
                               .repeat = event.key.repeat != 0,
                               .shift = (held & KMOD_SHIFT) != 0,
                               .control = (held & KMOD_CTRL) != 0}};
        }
        case SDL_TEXTINPUT: {
            std::vector<InputEvent> typed;
            // Each code point becomes its own kText, so a two-byte UTF-8 character gives one
            // event.
            for (const char32_t c : Utf8ToUtf32(std::string_view(event.text.text))) {
                typed.push_back(InputEvent{.kind = InputEvent::Kind::kText, .character = c});
            }
            return typed;
        }
        default:
            return {};
    }
}

}  // namespace platform
