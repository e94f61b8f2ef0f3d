// What the show draws on: a window's client area in the show's logical
// coordinates (x -320..320 left to right, y 240..-240 top to bottom), and the one
// type a drawing call is kept in wherever calls are kept (recordings, queues,
// documents, the picture replayed at a new size).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/colour.h"

namespace dizirar8 {

// DrawStyle values the show uses.
inline constexpr std::int16_t kSolid = 0;
inline constexpr std::int16_t kDotted = 2;
// FillStyle values.
inline constexpr std::int16_t kFillSolid = 0;
inline constexpr std::int16_t kFillNone = 1;

// The pen a drawing call is made with: the colour actually used, DrawWidth and DrawStyle.
struct Pen {
    Rgb color = 0;
    std::int16_t width = 1;
    std::int16_t style = kSolid;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// One drawing call with every setting spelled out.
struct DrawCall {
    // Clear fills the whole window with the pen's colour, erasing every drawing; the
    // captions come back. Point is one logical pixel in the pen's colour.
    enum class Kind { Clear, Line, Circle, Point };

    Kind kind = Kind::Clear;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;    // Line ends; Circle and Point use x1, y1
    float r = 0;                             // Circle radius, in x units
    Pen pen;                                 // Clear and Point use only its colour
    std::optional<Rgb> fill = std::nullopt;  // Circle interior; empty when only outlined

    static DrawCall clear(Rgb color) { return {.kind = Kind::Clear, .pen = Pen{.color = color}}; }
    static DrawCall line(float x1, float y1, float x2, float y2, const Pen& pen) {
        return {.kind = Kind::Line, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .pen = pen};
    }
    static DrawCall circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) {
        return {.kind = Kind::Circle, .x1 = x, .y1 = y, .r = r, .pen = pen, .fill = fill};
    }
    static DrawCall point(float x, float y, Rgb color) {
        return {.kind = Kind::Point, .x1 = x, .y1 = y, .pen = Pen{.color = color}};
    }
    friend bool operator==(const DrawCall&, const DrawCall&) = default;
};

class Surface {
public:
    virtual ~Surface() = default;
    virtual void draw(const DrawCall& call) = 0;
};

// Draws `calls` on `surface`, in order.
inline void replay(std::span<const DrawCall> calls, Surface& surface) {
    for (const DrawCall& call : calls) surface.draw(call);
}

}  // namespace dizirar8
