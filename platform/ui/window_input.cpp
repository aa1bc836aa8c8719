/*
 * Translates a backend's InputEvents into messages posted to the target window, in the
 * wParam/lParam layouts listed in the header. The poster keeps the set of held mouse buttons
 * across calls, so each mouse message reports the buttons still down after its event. Modifier
 * flags come from each event and are never stored.
 */
#include "platform/ui/window_input.h"

#include <cstdint>

#include "platform/window.h"

namespace platform {
namespace {

struct ButtonMessages {
    WPARAM flag;
    UINT down;
    UINT up;
};

// The kLeft case breaks to the shared return below, which also catches any value the switch does
// not list.
ButtonMessages MessagesOf(MouseButton button) {
    switch (button) {
        case MouseButton::kRight:
            return {MK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP};
        case MouseButton::kMiddle:
            return {MK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP};
        case MouseButton::kLeft:
            break;
    }
    return {MK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP};
}

// Bit 30 of a key message's lParam marks an auto-repeat, as the previous-key-state bit does in
// Win32 WM_KEYDOWN.
constexpr LPARAM kKeyRepeatBit = LPARAM{1} << 30;

}  // namespace

bool InputPoster::Post(const InputEvent& event) {
    // With no target nothing is posted and the held set stays as it was.
    if (target_ == 0) return false;
    const LPARAM point = MakePointParam(event.x, event.y);
    const ButtonMessages button = MessagesOf(event.button);
    const WPARAM modifiers = (event.shift ? MK_SHIFT : 0) | (event.control ? MK_CONTROL : 0);
    switch (event.kind) {
        case InputEvent::Kind::kMouseMove:
            return PostMessage(target_, WM_MOUSEMOVE, held_ | modifiers, point);
        case InputEvent::Kind::kMouseDown:
            // The button is added before posting, so a down message already lists its own button
            // in wParam.
            held_ |= button.flag;
            return PostMessage(target_, button.down, held_ | modifiers, point);
        case InputEvent::Kind::kDoubleClick:
            // A double click always counts as the left button, whatever event.button holds.
            held_ |= MK_LBUTTON;
            return PostMessage(target_, WM_LBUTTONDBLCLK, held_ | modifiers, point);
        case InputEvent::Kind::kMouseUp:
            // Removed before posting: releasing the right button while the left is held sends
            // WM_RBUTTONUP with MK_LBUTTON only.
            held_ &= ~button.flag;
            return PostMessage(target_, button.up, held_ | modifiers, point);
        case InputEvent::Kind::kWheel: {
            // Going through int16 keeps the sign in two's complement, so a turn of -120 lands in
            // the high word as 0xFF88.
            const auto turn = static_cast<std::uint16_t>(static_cast<std::int16_t>(event.wheel));
            return PostMessage(target_, WM_MOUSEWHEEL,
                               (static_cast<WPARAM>(turn) << 16) | held_ | modifiers, point);
        }
        case InputEvent::Kind::kMouseLeave:
            return PostMessage(target_, WM_MOUSELEAVE, 0, 0);
        case InputEvent::Kind::kKeyDown:
            // The repeat count is always 1; Shift and Control set lParam bits 16 and 17.
            return PostMessage(target_, WM_KEYDOWN, event.key,
                               1 | (event.repeat ? kKeyRepeatBit : 0) |
                                   (event.shift ? kKeyShift : 0) |
                                   (event.control ? kKeyControl : 0));
        case InputEvent::Kind::kText:
            return PostMessage(target_, WM_CHAR, static_cast<WPARAM>(event.character), 1);
        case InputEvent::Kind::kFocus:
            return PostMessage(target_, event.focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        case InputEvent::Kind::kClose:
            return PostMessage(target_, WM_CLOSE, 0, 0);
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

}  // namespace platform
