// Desktop geometry: covers, span edges, the canvas fit and pointer positions.
#include "platform/layout.h"

#include <algorithm>

namespace dizirar8 {

// Reduces desktop geometry to rectangles and one linear mapping. cover_of folds the monitors
// through bounding_box to choose a window, while canvas_in_window starts from a given window and
// uses intersection to find its monitor; both return the canvas relative to the window's corner.
// Fit::canvas_in yields a scale and an origin, which logical_position inverts for a pointer once
// the canvas corner is subtracted. Only PointerTrack keeps state between calls: rebase sets an
// offset that later calls of moved add.
Rect bounding_box(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.right(), b.right()), y1 = std::max(a.bottom(), b.bottom());
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect intersection(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

Cover cover_of(std::span<const Rect> monitors, const Rect& screen) {
    std::vector<Rect> usable;
    for (const Rect& m : monitors) {
        if (!m.empty()) usable.push_back(m);
    }
    if (usable.empty()) return Cover{.window = screen, .canvas = {0, 0, screen.width, screen.height}};
    Rect all;
    // The box starts empty, so the first step just takes the first monitor. A primary at (1920, 0)
    // beside one at (0, 0), each 1920x1080, gives a 3840x1080 window with the canvas at (1920, 0).
    for (const Rect& m : usable) all = bounding_box(all, m);
    const Rect& primary = usable.front();
    return Cover{.window = all,
                 .canvas = {primary.x - all.x, primary.y - all.y, primary.width, primary.height},
                 .spans = usable.size() > 1};
}

Rect canvas_in_window(std::span<const Rect> monitors, const Rect& window) {
    const auto area = [](const Rect& r) { return static_cast<double>(r.width) * r.height; };
    Rect best;
    double best_share = 0;
    for (const Rect& m : monitors) {
        if (m.empty()) continue;
        const Rect on = intersection(m, window);
        // How much of the monitor the window covers, so that one spread over all of them
        // takes the primary even where another is larger.
        const double share = area(on) / area(m);
        // Strict, so a tie keeps the earlier monitor and a share of 0 leaves best empty for the
        // fallback below.
        if (share > best_share) {
            best = on;
            best_share = share;
        }
    }
    if (best.empty()) return Rect{0, 0, window.width, window.height};
    return Rect{best.x - window.x, best.y - window.y, best.width, best.height};
}

Rect canvas_in_handed_window(std::span<const Rect> monitors, const Rect& window) {
    int whole = 0;
    for (const Rect& m : monitors) {
        if (!m.empty() && intersection(m, window) == m) ++whole;
    }
    if (whole < 2) return Rect{0, 0, window.width, window.height};
    return canvas_in_window(monitors, window);
}

std::array<long, 4> span_edges(std::span<const Rect> monitors) {
    // Index 0 starts as the answer for each edge, so an empty list is never read and a tie keeps
    // the lower index.
    std::array<long, 4> edges{0, 0, 0, 0};
    for (std::size_t i = 1; i < monitors.size(); ++i) {
        const Rect& r = monitors[i];
        const auto n = static_cast<long>(i);
        const auto at = [&](long k) -> const Rect& { return monitors[static_cast<std::size_t>(k)]; };
        if (r.y < at(edges[0]).y) edges[0] = n;
        if (r.bottom() > at(edges[1]).bottom()) edges[1] = n;
        if (r.x < at(edges[2]).x) edges[2] = n;
        if (r.right() > at(edges[3]).right()) edges[3] = n;
    }
    return edges;
}

Fit Fit::canvas_in(int width, int height, double x0, double y0, double x1, double y1) {
    Fit f;
    f.units_x0 = x0;
    f.units_y0 = y0;
    f.units_x1 = x1;
    f.units_y1 = y1;
    const double sx = width / (x1 - x0);
    const double sy = height / (y0 - y1);
    // The smaller scale lets both axes fit: 640x480 units in 1920x1080 pixels give 3 and 2.25, so
    // 2.25 is used and 240 pixels stay free on either side.
    f.scale = sx < sy ? sx : sy;
    f.origin_x = width / 2.0 - (x0 + x1) / 2.0 * f.scale;
    f.origin_y = height / 2.0 + (y0 + y1) / 2.0 * f.scale;
    return f;
}

LogicalPoint logical_position(double wx, double wy, int window_width, int window_height, int pixels_width,
                              int pixels_height, const Rect& canvas, const Fit& fit) {
    // Window coordinates and pixels differ on high-density screens.
    const double px = window_width > 0 ? wx * pixels_width / window_width : wx;
    const double py = window_height > 0 ? wy * pixels_height / window_height : wy;
    return LogicalPoint{fit.logical_x(px - canvas.x), fit.logical_y(py - canvas.y)};
}

void PointerTrack::rebase(LogicalPoint at) {
    // Before anything was told there is nothing to carry on from.
    if (!m_told) return;
    // The offset is replaced, not added to: with x last told as 100 and now reported as 30 it
    // becomes 70, so a move to 35 is told as 105.
    m_dx = static_cast<double>(m_told->x) - at.x;
    m_dy = static_cast<double>(m_told->y) - at.y;
}

LogicalPoint PointerTrack::moved(LogicalPoint at) {
    m_told = LogicalPoint{static_cast<float>(at.x + m_dx), static_cast<float>(at.y + m_dy)};
    return *m_told;
}

}  // namespace dizirar8
