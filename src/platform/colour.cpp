// The palette.
#include "platform/colour.h"

#include <array>
#include <cstddef>

namespace dizirar8 {

namespace {

constexpr std::array<Rgb, 16> kPalette = {
    0x000000,  // 0 black
    0x000080,  // 1 navy
    0x008000,  // 2 green
    0x008080,  // 3 teal
    0x800000,  // 4 maroon
    0x800080,  // 5 purple
    0x808000,  // 6 olive
    0xc0c0c0,  // 7 silver
    0x808080,  // 8 grey
    0x0000ff,  // 9 blue
    0x00ff00,  // 10 lime
    0x00ffff,  // 11 aqua
    0xff0000,  // 12 red
    0xff00ff,  // 13 fuchsia
    0xffff00,  // 14 yellow
    0xffffff,  // 15 white
};

}  // namespace

Rgb PaletteColor(std::int16_t n) {
    return kPalette.at(static_cast<std::size_t>(n));
}

}  // namespace dizirar8
