// Input of a window the program draws itself, as window messages.
//
// A window backend turns what its window system reports into InputEvents and hands them to an
// InputPoster, which posts the matching message to the window that owns the drawn window (its
// thread's queue receives it like any other posted message):
//   WM_MOUSEMOVE, WM_[LRM]BUTTONDOWN/UP, WM_LBUTTONDBLCLK
//                                        wParam = MK_* of the buttons held after the event, with
//                                        MK_SHIFT / MK_CONTROL when those keys are held,
//                                        lParam = MakePointParam(x, y), window coordinates
//   WM_MOUSEWHEEL                        wParam = MK_* in the low word, the signed turn in the
//                                        high word (120 per notch, > 0 away from the user),
//                                        lParam = MakePointParam(x, y), window coordinates
//   WM_MOUSELEAVE                        the pointer left the window; wParam = lParam = 0
//   WM_KEYDOWN                           wParam = virtual-key code (VK_*, '0'-'9', 'A'-'Z'),
//                                        lParam = repeat count 1, bit 30 set for a key repeat,
//                                        kKeyShift / kKeyControl when those keys are held
//   WM_CHAR                              wParam = one Unicode code point of text typed (after
//                                        the keyboard layout and input method), lParam = 1
//   WM_SETFOCUS, WM_KILLFOCUS            the window gained or lost the keyboard focus; 0, 0
//   WM_CLOSE                             wParam = lParam = 0
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

constexpr LPARAM kKeyShift = LPARAM{1} << 16;
constexpr LPARAM kKeyControl = LPARAM{1} << 17;
constexpr int kWheelDelta = 120;

constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;  // page up
constexpr WPARAM VK_NEXT = 0x22;   // page down
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;  // VK_F1 + n - 1 for Fn up to F12

// A point as a message parameter: x in the low 16 bits, y in the 16 above, both signed (a
// captured mouse may be left or above the window).
constexpr LPARAM MakePointParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                               static_cast<std::uint16_t>(x));
}
constexpr int PointParamX(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int PointParamY(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

enum class MouseButton { kLeft, kRight, kMiddle };

struct InputEvent {
    enum class Kind {
        kMouseMove,
        kMouseDown,
        kMouseUp,
        kDoubleClick,  // the left button pressed a second time: sent instead of kMouseDown
        kWheel,
        kMouseLeave,
        kKeyDown,
        kText,
        kFocus,
        kClose,
    };

    Kind kind = Kind::kMouseMove;
    int x = 0;  // mouse events: window coordinates
    int y = 0;
    MouseButton button = MouseButton::kLeft;  // kMouseDown, kMouseUp
    WPARAM key = 0;                           // kKeyDown: the virtual-key code
    bool repeat = false;                      // kKeyDown: the key was already down
    bool shift = false;                       // mouse and key events: modifier keys held
    bool control = false;
    int wheel = 0;           // kWheel: the turn, kWheelDelta per notch, > 0 away from the user
    char32_t character = 0;  // kText: one code point
    bool focused = false;    // kFocus: gained (true) or lost
};

// Posts the input of one drawn window to its owner window and keeps which mouse buttons are
// held, for the wParam of mouse messages. Used by the backend's owner thread only.
class InputPoster {
public:
    explicit InputPoster(HWND target) : target_(target) {}

    // False when the message could not be posted (no target, the target window is gone).
    bool Post(const InputEvent& event);

private:
    HWND target_;
    WPARAM held_ = 0;  // MK_* of the buttons pressed and not released yet
};

}  // namespace platform
