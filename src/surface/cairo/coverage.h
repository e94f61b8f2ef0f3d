// The show's solid shapes (round-capped lines, discs, circle outlines, boxes) laid
// straight onto 32-bit pixel memory with anti-aliased edges worked out per pixel from
// the shape's geometry: no path, no mask and no set-up per call, so a stroke costs only
// the pixels it covers. Every pixel written carries 0xFF in its unused top byte.
#pragma once

#include <cstdint>

#include "surface/colour.h"
#include "surface/layout.h"

namespace dizirar8 {

// Pixel memory to draw on: `width` x `height` pixels 0xFFRRGGBB, rows `stride` bytes apart.
struct PixelPlane {
    unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0;

    std::uint32_t* row(int y) const {
        return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    }
};

// The opaque pixel word of `color`.
constexpr std::uint32_t opaque(Rgb color) {
    return 0xff000000u | static_cast<std::uint32_t>(color);
}

// Lays `color` over `under` with `coverage` 0..255, rounding as the compositor does.
inline std::uint32_t mix_pixel(std::uint32_t under, Rgb color, std::uint32_t coverage) {
    const auto mix = [coverage](std::uint32_t over, std::uint32_t below) {
        const std::uint32_t t = over * coverage + below * (255 - coverage) + 128;
        return (t + (t >> 8)) >> 8;
    };
    const std::uint32_t c = static_cast<std::uint32_t>(color);
    return 0xff000000u | mix(c >> 16 & 0xff, under >> 16 & 0xff) << 16 |
           mix(c >> 8 & 0xff, under >> 8 & 0xff) << 8 | mix(c & 0xff, under & 0xff);
}

// Sets the `count` pixels from `pixels` to `color`, four at a time.
void fill_span(std::uint32_t* pixels, int count, Rgb color);
// Lays `color` over the `count` pixels from `pixels` through as many coverage bytes:
// one pass without branches, which the compiler turns into vector code.
void blend_span(std::uint32_t* pixels, const std::uint8_t* coverage, int count, Rgb color);

// Each draws in device pixels and returns the pixels it touched (empty when none).
// The segment from (ax, ay) to (bx, by) with round ends, `half_width` either side.
Rect draw_capsule(const PixelPlane& to, double ax, double ay, double bx, double by, double half_width,
                  Rgb color);
// The disc of `radius` about (cx, cy).
Rect draw_disc(const PixelPlane& to, double cx, double cy, double radius, Rgb color);
// The coverage of the same disc, 0..255, into the `side` x `side` bytes of `mask`
// (rows of `side` bytes), about (cx, cy) in the mask's pixels.
void disc_mask(std::uint8_t* mask, int side, double cx, double cy, double radius);
// The circle of `radius` about (cx, cy), `half_width` either side of it.
Rect draw_ring(const PixelPlane& to, double cx, double cy, double radius, double half_width, Rgb color);
// The box from (x0, y0) to (x1, y1), edges partly covering the pixels they cross.
Rect draw_box(const PixelPlane& to, double x0, double y0, double x1, double y1, Rgb color);
// Every pixel of `area` (clipped to the plane) set to `color`.
void fill_area(const PixelPlane& to, const Rect& area, Rgb color);
// 0xFF put in the top byte of every pixel of `area` that something else drew.
void make_opaque(const PixelPlane& to, const Rect& area);

}  // namespace dizirar8
