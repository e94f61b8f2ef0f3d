// Colours and the few numeric services the show shares with every surface.
#pragma once

#include <cstdint>

namespace dizirar8 {

// A 24-bit colour, 0xRRGGBB.
using Rgb = std::uint32_t;

// The sixteen colours the show draws with, by their palette number 0-15.
Rgb PaletteColor(std::int16_t n);

// Nearest 16-bit integer, ties to even (2.5 -> 2, 3.5 -> 4).
std::int16_t RoundToInteger(double x);

// A 32-bit float in [0, 1) from the top 24 bits of a 32-bit random word; never 1.
float unit_float_from_bits(std::uint32_t bits);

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
