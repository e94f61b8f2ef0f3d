// The retained picture of the pixel backends: kept calls, drawn at push time.
#include "platform/painter/presenter.h"

#include <cstdint>

#include "platform/painter/coverage.h"

namespace dizirar8 {

// Records draw calls and replays them when the changes are asked for. draw only appends;
// take_changed_areas fills the bands beside the canvas, gives m_painter the calls from m_drawn on
// and returns what changed in the target's coordinates. The list starts with a clear, from here or
// from draw, so setting m_drawn back to 0 is enough to rebuild the whole picture on a new target.
// Until a retarget succeeds, calls are only collected.
Presenter::Presenter(Rgb background) : m_background(background) {
    // A pass makes about 2,700 calls; room for them all is made once, and a clear keeps it.
    m_since_clear.reserve(4096);
    m_since_clear.push_back(DrawCall::clear(background));
}

void Presenter::set_labels(std::span<const Label> labels, const LabelFont& font) {
    m_painter.set_labels(labels, font);
}

void Presenter::set_corners(double x0, double y0, double x1, double y1) {
    m_painter.set_corners(x0, y0, x1, y1);
}

bool Presenter::retarget(void* pixels, int width, int height, int stride, const Rect& canvas) {
    detach();
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    m_width = width;
    m_height = height;
    m_stride = stride;
    // Clipped so that the painter never gets an origin outside the target: a canvas at x -10 and
    // 100 wide becomes one at x 0 and 90 wide.
    m_canvas = intersection(canvas, Rect{0, 0, width, height});
    if (!attach(pixels)) return false;
    // The new memory holds nothing yet: the whole picture is drawn again.
    m_drawn = 0;
    m_bands_due = true;
    m_all_changed = true;
    return true;
}

#ifndef DIZIRAR8_NO_CAIRO
bool Presenter::retarget(CoverageSink& sink, int width, int height, const Rect& canvas) {
    detach();
    if (width <= 0 || height <= 0) return false;
    m_width = width;
    m_height = height;
    m_canvas = intersection(canvas, Rect{0, 0, width, height});
    m_sink = &sink;
    // Shifts what the painter lays from canvas to target coordinates. It is set up before the
    // painter's retarget, which may already use the sink, and is a member because the painter goes
    // on using it afterwards.
    m_canvas_sink.to = &sink;
    m_canvas_sink.dx = m_canvas.x;
    m_canvas_sink.dy = m_canvas.y;
    if (!m_canvas.empty() && !m_painter.retarget(m_canvas_sink, m_canvas.width, m_canvas.height)) {
        detach();
        return false;
    }
    redraw();
    return true;
}
#endif

void Presenter::redraw() {
    m_drawn = 0;
    m_bands_due = true;
    m_all_changed = true;
}

// Keeps the size, the stride and m_drawn, so only calls not yet drawn will follow: the new memory
// must have the same layout and already hold the picture so far.
bool Presenter::move_to(void* pixels) {
    if (m_width <= 0 || pixels == nullptr) return false;
    return attach(pixels);
}

bool Presenter::attach(void* pixels) {
    m_pixels = pixels;
    // Without a canvas to draw on (a monitor beside the picture), only the background shows.
    if (m_canvas.empty()) return true;
    // The stride counts bytes and a pixel takes four: with a stride of 400, a canvas at (10, 2)
    // starts 2 * 400 + 10 * 4 = 840 bytes in.
    auto* origin = static_cast<unsigned char*>(pixels) + static_cast<std::ptrdiff_t>(m_canvas.y) * m_stride +
                   static_cast<std::ptrdiff_t>(m_canvas.x) * 4;
    if (m_painter.retarget(origin, m_canvas.width, m_canvas.height, m_stride)) return true;
    detach();
    return false;
}

void Presenter::detach() {
    m_painter.detach();
    m_pixels = nullptr;
    m_sink = nullptr;
    m_width = m_height = m_stride = 0;
    m_canvas = {};
}

void Presenter::draw(const DrawCall& call) {
    if (call.kind == DrawCall::Kind::Clear) {
        // Nothing before a clear can show again.
        m_background = call.pen.color;
        m_since_clear.clear();
        // The list has just become shorter. With the old index, the clear and the calls after it
        // would be passed over as already drawn.
        m_drawn = 0;
        m_bands_due = true;
    }
    m_since_clear.push_back(call);
}

void Presenter::fill_beside_canvas() {
    if (m_sink != nullptr) {
        // The bands above and below the canvas, and those beside it.
        const Rect& c = m_canvas;
        if (c.empty()) {
            m_sink->fill(Rect{0, 0, m_width, m_height}, m_background);
            return;
        }
        // The upper and lower bands take the full width and the side bands only the canvas's
        // height, so none overlap. For a 640x480 canvas at (80, 60) in 800x600 they are two of
        // 800x60 and two of 80x480.
        const Rect bands[] = {{0, 0, m_width, c.y},
                              {0, c.bottom(), m_width, m_height - c.bottom()},
                              {0, c.y, c.x, c.height},
                              {c.right(), c.y, m_width - c.right(), c.height}};
        for (const Rect& band : bands)
            if (!band.empty()) m_sink->fill(band, m_background);
        return;
    }
    const std::uint32_t color = opaque(m_background);
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(m_pixels) +
                                                     static_cast<std::ptrdiff_t>(y) * m_stride);
        // Rows that cross the canvas are filled only to its left and right, which leaves the
        // picture alone. With an empty canvas, whole rows are filled.
        const bool beside_only = !m_canvas.empty() && y >= m_canvas.y && y < m_canvas.bottom();
        if (!beside_only) {
            for (int x = 0; x < m_width; ++x) row[x] = color;
            continue;
        }
        for (int x = 0; x < m_canvas.x; ++x) row[x] = color;
        for (int x = m_canvas.right(); x < m_width; ++x) row[x] = color;
    }
}

Rect Presenter::take_changes() {
    Rect box;
    for (const Rect& r : take_changed_areas()) box = bounding_box(box, r);
    return box;
}

// The result is a view of m_areas, valid until the next call, which empties it. take_changes goes
// through here as well, so either one uses up the pending changes.
std::span<const Rect> Presenter::take_changed_areas() {
    m_areas.clear();
    if (m_pixels == nullptr && m_sink == nullptr) return {};
    if (m_bands_due) {
        fill_beside_canvas();
        m_bands_due = false;
        m_all_changed = true;
    }
    if (m_painter.attached()) {
        for (; m_drawn < m_since_clear.size(); ++m_drawn) m_painter.draw(m_since_clear[m_drawn]);
        m_painter.flush();
        m_painter.take_dirty_areas(m_areas);
        for (Rect& r : m_areas) r = Rect{m_canvas.x + r.x, m_canvas.y + r.y, r.width, r.height};
    } else {
        // Without a canvas the calls count as drawn; a later retarget starts again from 0.
        m_drawn = m_since_clear.size();
    }
    // Comes last because it replaces the painter's areas with one covering the whole target, bands
    // included, which the painter knows nothing of.
    if (m_all_changed) {
        m_all_changed = false;
        m_areas.assign(1, Rect{0, 0, m_width, m_height});
    }
    return m_areas;
}

}  // namespace dizirar8
