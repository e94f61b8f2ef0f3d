// The buffers' size for a surface, its scale and what it shows.
#include "platform/wayland/buffer_layout.h"

#include <algorithm>

namespace dizirar8 {

namespace {

// `units` at `fraction`/120 pixels each, half a pixel rounded away from zero, and at
// least one pixel.
int fractional_pixels(int units, int fraction) {
    const long long scaled = static_cast<long long>(units) * fraction;
    return std::max(1, static_cast<int>((scaled + kFractionDenominator / 2) / kFractionDenominator));
}

// What is left of `pixels` once every factor of two is taken out: a buffer of that many
// pixels is stretched to `pixels` by a power of two, which every compositor's arithmetic
// (fixed point or floating) does exactly. A single pixel stretched by another factor
// leaves rows bare at the far edge in some (six of 1080 in a 16.16 one).
int odd_part(int pixels) {
    if (pixels <= 0) return 1;
    while (pixels % 2 == 0) pixels /= 2;
    return pixels;
}

}  // namespace

BufferLayout buffer_layout(int width, int height, int scale, int fraction, bool one_colour, bool viewporter) {
    scale = std::max(1, scale);
    if (!viewporter)
        return BufferLayout{.width = width * scale, .height = height * scale, .buffer_scale = scale};
    // The output's own pixels, which the compositor stretches the buffer to.
    const bool fractional = fraction > 0;
    const int pixels_x = fractional ? fractional_pixels(width, fraction) : width * scale;
    const int pixels_y = fractional ? fractional_pixels(height, fraction) : height * scale;
    if (one_colour) {
        return BufferLayout{
            .width = odd_part(pixels_x), .height = odd_part(pixels_y), .buffer_scale = 1, .viewport = true};
    }
    if (fractional)
        return BufferLayout{.width = pixels_x, .height = pixels_y, .buffer_scale = 1, .viewport = true};
    return BufferLayout{.width = pixels_x, .height = pixels_y, .buffer_scale = scale};
}

}  // namespace dizirar8
