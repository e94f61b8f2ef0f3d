// The program's icon, a small red heart, drawn with Cairo: for the window, and as the
// PNG and SVG files that the desktop's icon theme shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Cairo's own declaration, so that this header needs no Cairo include.
typedef struct _cairo cairo_t;

namespace dizirar8 {

// The sizes the icon is made in for the desktop's icon theme.
inline constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};
// A window gets the sizes up to this one.
inline constexpr int kLargestWindowIcon = 64;

// Draws the icon into the square (0, 0)-(side, side) of `cr`, on a transparent ground.
void draw_icon(cairo_t* cr, double side);

// The icon as `side` x `side` 0xAARRGGBB words, colours not multiplied by alpha, rows
// top to bottom: what window systems take for a window's icon. Empty on failure.
std::vector<std::uint32_t> icon_argb(int side);

// Writes the icon as a `side` x `side` PNG or SVG file. Returns why not, empty on success.
std::string write_icon_png(const std::string& path, int side);
std::string write_icon_svg(const std::string& path, int side);

}  // namespace dizirar8
