// The show's solid shapes (round-capped lines, discs, circle outlines, boxes) laid
// straight onto 32-bit pixel memory with anti-aliased edges worked out per pixel from
// the shape's geometry: no path, no mask and no set-up per call, so a stroke costs only
// the pixels it covers. Every pixel written carries 0xFF in its unused top byte.
#pragma once

#include <cstdint>

#include "platform/colour.h"
#include "platform/layout.h"

namespace dizirar8 {

// Pixel memory to draw on: `width` x `height` pixels 0xFFRRGGBB, rows `stride` bytes apart.
struct PixelPlane {
    unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0;

    std::uint32_t* row(int y) const {
        return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    }
};

// A shape's coverage, 0..255 a pixel: `width` x `height` bytes, rows `stride` bytes apart.
struct CoveragePlane {
    std::uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;

    std::uint8_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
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

// Asks for the cache line holding `pixel` ahead of its use. As an instruction of its
// own on x86: the compiler's built-in has no effect it can see, and loops of them are
// dropped as empty.
inline void ask_for_line(const std::uint32_t* pixel) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*pixel));
#else
    __builtin_prefetch(pixel, 1);
#endif
}

// Asks for the `count` pixels from `pixels` ahead of their use, one request a cache
// line. Between two waits other programs run, so a shape's pixels are mostly out of the
// caches (each row of the picture in a page of its own); asked for all at once, their
// loads overlap instead of stalling one row after another.
inline void ask_for(const std::uint32_t* pixels, int count) {
    constexpr int kLine = 16;  // pixels in a 64-byte line
    for (int i = 0; i < count; i += kLine) ask_for_line(pixels + i);
    if (count > 0) ask_for_line(pixels + count - 1);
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
// The coverage of a dotted circle of `radius` about (cx, cy) added into the `side` x
// `side` bytes of `mask` (rows of `side` bytes, 0 where nothing is): dots `dot` long
// along it and as wide across it, one every `period` times `dot`, the first starting at
// angle 0 and following the angles' growth (from +x towards +y). Each dot is a
// quadrilateral: its ends on rays from the centre, its sides the chords of the circles
// `dot` / 2 inside and outside, as a path of a dot's four corners makes it. For radii of
// at least `dot`; smaller ones leave the mask as it is.
void dotted_ring_mask(std::uint8_t* mask, int side, double cx, double cy, double radius, double dot,
                      double period);
// The circle of `radius` about (cx, cy), `half_width` either side of it.
Rect draw_ring(const PixelPlane& to, double cx, double cy, double radius, double half_width, Rgb color);
// The box from (x0, y0) to (x1, y1), edges partly covering the pixels they cross.
Rect draw_box(const PixelPlane& to, double x0, double y0, double x1, double y1, Rgb color);

// The same shapes as coverage written into `to` (what lies under them is overwritten,
// so each starts from a plane of 0s), clipped to it; each returns the pixels it wrote.
Rect capsule_mask(const CoveragePlane& to, double ax, double ay, double bx, double by, double half_width);
Rect disc_mask(const CoveragePlane& to, double cx, double cy, double radius);
Rect ring_mask(const CoveragePlane& to, double cx, double cy, double radius, double half_width);
Rect box_mask(const CoveragePlane& to, double x0, double y0, double x1, double y1);
// Added into `to`, as the square version does.
Rect dotted_ring_mask(const CoveragePlane& to, double cx, double cy, double radius, double dot,
                      double period);
// Every pixel of `area` (clipped to the plane) set to `color`.
void fill_area(const PixelPlane& to, const Rect& area, Rgb color);
// 0xFF put in the top byte of every pixel of `area` that something else drew.
void make_opaque(const PixelPlane& to, const Rect& area);

}  // namespace dizirar8
