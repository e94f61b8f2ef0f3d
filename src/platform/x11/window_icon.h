// The window's icon as the X11 window property takes it, drawn at build time by
// dizirar8-icon --window-icon: the show's program has no Cairo to draw it with.
#pragma once

#include <cstdint>
#include <span>

namespace dizirar8 {

// The words of _NET_WM_ICON: for each size, its width, its height and its 0xAARRGGBB
// pixels, rows top to bottom.
std::span<const std::uint32_t> window_icon_words();

}  // namespace dizirar8
