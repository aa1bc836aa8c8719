// Basic value types shared by every layer: window handles and message parameters.
#pragma once

#include <cstdint>

namespace platform {

// A window handle: a positive id, unique on this machine; 0 means "no window".
using HWND = std::int32_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_ACTIVATE = 0x0006;  // wParam WA_ACTIVE: restore the window and bring it to front
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_USER = 0x0400;

// Input of a window the program draws itself (platform/ui/window_input.h says what the
// parameters hold).
constexpr UINT WM_CLOSE = 0x0010;  // the user asks to close the window (title bar, window manager)
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
// Selects an item of a combo box the window draws, without notifying: wParam the item's index,
// lParam the control's id. The result is the selected index (-1: none).
constexpr UINT CB_SETCURSEL = 0x014E;
// Clicks a control of a window the program draws as the user would: lParam the control's id.
// The result is 1 when the control took the click.
constexpr UINT BM_CLICK = 0x00F5;

constexpr WPARAM WA_ACTIVE = 1;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The lParam of WM_COPYDATA: a data kind and bytes, valid only while the window procedure runs.
struct COPYDATASTRUCT {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

}  // namespace platform
