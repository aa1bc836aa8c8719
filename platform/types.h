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
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_USER = 0x0400;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace platform
