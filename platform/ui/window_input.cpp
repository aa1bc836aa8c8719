#include "platform/ui/window_input.h"

#include "platform/window.h"

namespace platform {
namespace {

struct ButtonMessages {
    WPARAM flag;
    UINT down;
    UINT up;
};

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

constexpr LPARAM kKeyRepeatBit = LPARAM{1} << 30;

}  // namespace

bool InputPoster::Post(const InputEvent& event) {
    if (target_ == 0) return false;
    const LPARAM point = MakePointParam(event.x, event.y);
    const ButtonMessages button = MessagesOf(event.button);
    switch (event.kind) {
        case InputEvent::Kind::kMouseMove:
            return PostMessage(target_, WM_MOUSEMOVE, held_, point);
        case InputEvent::Kind::kMouseDown:
            held_ |= button.flag;
            return PostMessage(target_, button.down, held_, point);
        case InputEvent::Kind::kMouseUp:
            held_ &= ~button.flag;
            return PostMessage(target_, button.up, held_, point);
        case InputEvent::Kind::kKeyDown:
            return PostMessage(target_, WM_KEYDOWN, event.key,
                               1 | (event.repeat ? kKeyRepeatBit : 0));
        case InputEvent::Kind::kClose:
            return PostMessage(target_, WM_CLOSE, 0, 0);
    }
    return false;
}

}  // namespace platform
