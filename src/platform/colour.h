// Colours as the show and every surface name them.
#pragma once

#include <cstdint>

namespace dizirar8 {

// A 24-bit colour, 0xRRGGBB.
using Rgb = std::uint32_t;

// The sixteen colours the show draws with, by their palette number 0-15.
Rgb PaletteColor(std::int16_t n);

constexpr std::uint8_t red_of(Rgb c) {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr std::uint8_t green_of(Rgb c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blue_of(Rgb c) {
    return static_cast<std::uint8_t>(c);
}

}  // namespace dizirar8
