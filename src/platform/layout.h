// Where things go on a desktop, as plain arithmetic: which monitors the show's window
// covers and where the canvas sits in it, how the logical canvas is fitted into its
// pixels, and how a pointer position in window coordinates becomes logical units.
// Every pixel backend uses these; none of it talks to a window system.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace dizirar8 {

// Pixels x <= px < x + width, y <= py < y + height.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle holding both; an empty one adds nothing.
Rect bounding_box(const Rect& a, const Rect& b);
// The part both cover; empty when they do not meet.
Rect intersection(const Rect& a, const Rect& b);

// The show's window on a desktop of one or more monitors.
struct Cover {
    Rect window;  // in screen coordinates: every monitor's bounding box
    Rect canvas;  // the primary monitor, relative to the window: where the show is fitted
    // More than one monitor, even ones that overlap: a window manager would make a
    // full-screen window cover one of them only.
    bool spans = false;
};

// `monitors` in screen coordinates, the primary one first; with none, the whole
// `screen` is one monitor.
Cover cover_of(std::span<const Rect> monitors, const Rect& screen);

// Where the canvas goes in a window at `window` (screen coordinates), relative to the
// window: the monitor it covers the largest part of, the primary one (first) when it
// covers as much of several, clipped to the window; the whole window when it lies on
// no monitor.
Rect canvas_in_window(std::span<const Rect> monitors, const Rect& window);

// Where the canvas goes in a window someone else made, at `window` (screen
// coordinates), relative to it: one that holds two or more monitors whole (a
// framework's window over all of them, the root) puts it as canvas_in_window does; any
// other, a preview pane, has it in the whole window, even where it lies across a seam.
Rect canvas_in_handed_window(std::span<const Rect> monitors, const Rect& window);

// The monitors at the top, bottom, left and right edges of their bounding box, by
// their index in `monitors`: what a window manager is told to span a window over.
std::array<long, 4> span_edges(std::span<const Rect> monitors);

struct Fit {
    double scale = 1.0;     // device pixels per logical unit
    double origin_x = 0.0;  // device position of the logical origin
    double origin_y = 0.0;
    double units_x0 = -320.0, units_y0 = 240.0;  // logical top-left corner
    double units_x1 = 320.0, units_y1 = -240.0;  // logical bottom-right corner

    // The canvas with corners (x0, y0) top-left and (x1, y1) bottom-right, fitted whole,
    // centred and with one scale for both axes (circles stay round) into a window of
    // `width` x `height` device pixels.
    static Fit canvas_in(int width, int height, double x0 = -320.0, double y0 = 240.0, double x1 = 320.0,
                         double y1 = -240.0);

    double device_x(double x) const { return origin_x + x * scale; }
    double device_y(double y) const { return origin_y - y * scale; }
    float logical_x(double px) const { return static_cast<float>((px - origin_x) / scale); }
    float logical_y(double py) const { return static_cast<float>((origin_y - py) / scale); }

    // The canvas's top-left corner in device pixels, where the labels are measured from.
    double canvas_left() const { return device_x(units_x0); }
    double canvas_top() const { return device_y(units_y0); }
};

struct LogicalPoint {
    float x = 0, y = 0;
    friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// A pointer at (wx, wy) in window coordinates, of which the window is `window_width` x
// `window_height` across (on a high-density screen fewer than its pixels), in logical
// units of the canvas at `canvas` in the picture's `pixels_width` x `pixels_height`,
// fitted there by `fit`.
LogicalPoint logical_position(double wx, double wy, int window_width, int window_height, int pixels_width,
                              int pixels_height, const Rect& canvas, const Fit& fit);

// The pointer's positions as the show is told them, where a window system reports them
// relative to a surface: the pointer entering another surface, or a surface moving or
// growing under it, makes its coordinates jump although the user did not move it. After
// such a jump the positions carry on from the last one told, so that only real moves
// add up.
class PointerTrack {
public:
    // The pointer is at `at` by coordinates that may have jumped; it did not move.
    void rebase(LogicalPoint at);
    // The pointer moved to `at`: where the show is told it is.
    LogicalPoint moved(LogicalPoint at);

private:
    std::optional<LogicalPoint> m_told;
    double m_dx = 0, m_dy = 0;
};

}  // namespace dizirar8
