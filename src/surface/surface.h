// What the show draws on: a window's client area in the show's logical
// coordinates (x -320..320 left to right, y 240..-240 top to bottom).
#pragma once

#include <cstdint>
#include <optional>

#include "surface/colour.h"

namespace dizirar8 {

// DrawStyle values the show uses.
inline constexpr std::int16_t kSolid = 0;
inline constexpr std::int16_t kDotted = 2;

// The pen a drawing call is made with: the colour actually used, DrawWidth and DrawStyle.
struct Pen {
    Rgb color = 0;
    std::int16_t width = 1;
    std::int16_t style = kSolid;
};

// Drawing primitives with every setting spelled out. The show's retained drawing
// state (ForeColor, FillStyle, ...) lives above this, in Drawing.
class Surface {
public:
    virtual ~Surface() = default;

    // Fill the whole window with `color`, erasing every drawing; the captions come back.
    virtual void clear(Rgb color) = 0;
    virtual void line(float x1, float y1, float x2, float y2, const Pen& pen) = 0;
    // `fill` is empty when the circle is only outlined.
    virtual void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) = 0;
    // One logical pixel.
    virtual void point(float x, float y, Rgb color) = 0;
};

}  // namespace dizirar8
