// The show window's retained drawing state and its primitives, as the scenes use
// them: each call draws with whatever the last settings left.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/surface.h"

namespace dizirar8 {

// What the window starts with before the show sets anything: the desktop's window
// background and window text colours.
inline constexpr Rgb kSystemWindowColor = 0xffffff;
inline constexpr Rgb kSystemWindowTextColor = 0x000000;

class Drawing {
public:
    explicit Drawing(Surface& surface) : m_surface(&surface) {}

    // The names are the show's own so the scenes read like their description.
    Rgb ForeColor = kSystemWindowTextColor;
    Rgb FillColor = 0x000000;
    std::int16_t FillStyle = kFillNone;
    std::int16_t DrawStyle = kSolid;
    std::int16_t DrawWidth = 1;

    // Setting the background clears the window, even to the colour it already has.
    void BackColor(Rgb color) {
        m_back_color = color;
        m_surface->draw(DrawCall::clear(color));
    }
    Rgb BackColor() const { return m_back_color; }

    void Line(float x1, float y1, float x2, float y2) { Line(x1, y1, x2, y2, ForeColor); }
    void Line(float x1, float y1, float x2, float y2, Rgb color) {
        m_surface->draw(DrawCall::line(x1, y1, x2, y2, pen(color)));
    }
    void Circle(float x, float y, float r) { Circle(x, y, r, ForeColor); }
    void Circle(float x, float y, float r, Rgb color) {
        const auto fill = FillStyle == kFillSolid ? std::optional(FillColor) : std::nullopt;
        m_surface->draw(DrawCall::circle(x, y, r, pen(color), fill));
    }
    void PSet(float x, float y) { m_surface->draw(DrawCall::point(x, y, ForeColor)); }

private:
    Pen pen(Rgb color) const { return Pen{color, DrawWidth, DrawStyle}; }

    Surface* m_surface;
    Rgb m_back_color = kSystemWindowColor;
};

}  // namespace dizirar8
