// The theme's colours: a near-black blue body, lighter panels, one violet accent.
#pragma once

#include "tools/theme_gen/canvas.h"

namespace theme_gen::palette {

inline constexpr Rgba kBody = Hex(0x101218);
inline constexpr Rgba kPanel = Hex(0x151820);
inline constexpr Rgba kPanelBorder = Hex(0x242834);
inline constexpr Rgba kField = Hex(0x0b0d12);
inline constexpr Rgba kFieldBorder = Hex(0x303544);
inline constexpr Rgba kGroove = Hex(0x1a1d26);
inline constexpr Rgba kGrooveBorder = Hex(0x222632);

inline constexpr Rgba kAccent = Hex(0x7c5cff);
inline constexpr Rgba kAccentLight = Hex(0x8f76ff);
inline constexpr Rgba kAccentPale = Hex(0xaa96ff);
inline constexpr Rgba kAccentDark = Hex(0x6448e6);

inline constexpr Rgba kControl = Hex(0x1e212b);
inline constexpr Rgba kControlBorder = Hex(0x343948);
inline constexpr Rgba kControlHover = Hex(0x282c39);
inline constexpr Rgba kControlHoverBorder = Hex(0x6a5cc4);
inline constexpr Rgba kControlPressed = Hex(0x191b23);
inline constexpr Rgba kDisabled = Hex(0x16181e);
inline constexpr Rgba kDisabledBorder = Hex(0x23262f);
inline constexpr Rgba kDisabledMark = Hex(0x4a4f5e);

inline constexpr Rgba kGlyph = Hex(0x9aa1b4);
inline constexpr Rgba kWhite = Hex(0xffffff);

}  // namespace theme_gen::palette
