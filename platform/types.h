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

constexpr WPARAM WA_ACTIVE = 1;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The lParam of WM_COPYDATA: a data kind and bytes, valid only while the window procedure runs.
struct COPYDATASTRUCT {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

}  // namespace platform
