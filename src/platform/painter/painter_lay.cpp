// The painter on a coverage sink, in every build: each shape laid as its coverage in
// its colour, the masks drawn again and again kept on the sink and laid by number.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/painter/coverage.h"
#include "platform/painter/painter.h"
#include "platform/painter/painter_parts.h"
#include "platform/painter/painter_tiles.h"

namespace dizirar8 {

// Draws each call as a coverage mask in one colour on a CoverageSink. retarget must have succeeded
// first, since the other methods reach the sink through sink(); a size of zero or less leaves the
// painter detached. lay_call turns a call's position into device pixels through m_fit, puts a box
// around the shape and gives lay_tiles a lambda that draws it into one tile, with the tile's
// origin taken off the coordinates. Label masks go another way: lay_labels hands each to the sink
// under a number and lays it by that number from then on.
bool Painter::retarget(CoverageSink& sink, int width, int height) {
    detach();
    if (width <= 0 || height <= 0) return false;
    attach(sink_target(sink), width, height);
    // What this sink holds is not known: everything is handed over again.
    forget_kept();
    keep_stamps_on_sink();
    return true;
}

void Painter::lay_call(const DrawCall& call) {
    switch (call.kind) {
        case DrawCall::Kind::Clear:
            lay_clear(call.pen.color);
            break;
        case DrawCall::Kind::Line: {
            const Pen& pen = call.pen;
            const double ax = m_fit.device_x(call.x1), ay = m_fit.device_y(call.y1);
            const double bx = m_fit.device_x(call.x2), by = m_fit.device_y(call.y2);
            // The box has to hold the soft edge as well as the stroke, or the anti-aliased rim
            // would be cut off: a pen width of 3 gives h 1.5 and a reach of 3.5 on each side.
            const double h = pen_width(pen) / 2.0, reach = h + kSoftEdge;
            const double x0 = std::min(ax, bx) - reach, y0 = std::min(ay, by) - reach;
            const double x1 = std::max(ax, bx) + reach, y1 = std::max(ay, by) + reach;
            if (dotted(pen)) {
                lay_dotted_line(ax, ay, bx, by, x0, y0, x1, y1, pen.color);
            } else {
                lay_tiles(x0, y0, x1, y1, pen.color, [&](const CoveragePlane& tile, double ox, double oy) {
                    return capsule_mask(tile, ax - ox, ay - oy, bx - ox, by - oy, h);
                });
            }
            break;
        }
        case DrawCall::Kind::Circle:
            lay_circle(call);
            break;
        case DrawCall::Kind::Point: {
            const double left = m_fit.device_x(call.x1), top = m_fit.device_y(call.y1);
            // At least one device pixel, so a point does not fade out on a small canvas: scale 0.5
            // still gives a side of 1, scale 2 gives 2.
            const double side = std::max(m_fit.scale, 1.0);
            lay_tiles(left - 1.0, top - 1.0, left + side + 1.0, top + side + 1.0, call.pen.color,
                      [&](const CoveragePlane& tile, double ox, double oy) {
                          return box_mask(tile, left - ox, top - oy, left + side - ox, top + side - oy);
                      });
            break;
        }
    }
}

void Painter::lay_circle(const DrawCall& call) {
    const Pen& pen = call.pen;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    // The sign of the radius is dropped, so -5 draws the same circle as 5.
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
    const double s = m_fit.scale;
    // The fill goes down before the outline so that the outline stays on top. When stamp returns
    // false, nothing has been laid and the disc is drawn through tiles instead.
    if (call.fill && !stamp(Stamp::Disc, cx, cy, radius, *call.fill)) {
        const double reach = radius + kSoftEdge;
        lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, *call.fill,
                  [&](const CoveragePlane& tile, double ox, double oy) {
                      return disc_mask(tile, cx - ox, cy - oy, radius);
                  });
    }
    if (dotted(pen)) {
        if (stamp(Stamp::DottedRing, cx, cy, radius, pen.color)) return;
        const double reach = radius + s / 2.0 + kSoftEdge;
        // A dot of length s spans s / radius radians. At scale 2, a radius of 8 gives 0.25 and is
        // drawn here, while a radius of 6 gives about 0.33 and goes to the bent ring. NaN fails
        // the test and goes there too.
        if (radius >= s && s / radius <= kDotArcStep) {
            lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, pen.color,
                      [&](const CoveragePlane& tile, double ox, double oy) {
                          return dotted_ring_mask(tile, cx - ox, cy - oy, radius, s, kDotPeriod);
                      });
        } else {
            lay_bent_dotted_ring(cx, cy, radius, reach, pen.color);
        }
        return;
    }
    const double h = pen_width(pen) / 2.0, reach = radius + h + kSoftEdge;
    lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, pen.color,
              [&](const CoveragePlane& tile, double ox, double oy) {
                  return ring_mask(tile, cx - ox, cy - oy, radius, h);
              });
}

void Painter::lay_clear(Rgb color) {
    // The fill covers the labels along with everything else, so they have to be laid again after
    // it.
    sink()->fill(Rect{0, 0, m_width, m_height}, color);
    lay_labels();
    mark_all_dirty();
}

// Works in two passes: masks that place_labels has just remade are handed to the sink first, then
// each label with a spot is laid from its kept mask. spots runs parallel to m_labels.
void Painter::lay_labels() {
    // Made and handed over once for a size and a place within a pixel, all that are due
    // at once.
    std::vector<OwnLabel*> remade;
    const std::vector<std::optional<LabelSpot>> spots = place_labels(true, remade);
    for (OwnLabel* made : remade) {
        OwnLabel& label = *made;
        // Zero means nothing is kept. It is set before the mask is checked, so a label whose new
        // mask is empty or of the wrong size is skipped below instead of being laid with its old
        // number.
        label.kept = 0;
        if (label.mask.width <= 0 || label.mask.height <= 0 ||
            label.mask.coverage.size() !=
                static_cast<std::size_t>(label.mask.width) * static_cast<std::size_t>(label.mask.height))
            continue;
        label.kept = ++m_last_kept;
        sink()->keep(label.kept, label.mask.coverage.data(), label.mask.width, label.mask.height);
        // Swapping with an empty vector gives the memory back, which clear() would not. The sink
        // must be done with the pointer when keep returns; the mask's size and offsets stay, as
        // the second pass needs them.
        std::vector<std::uint8_t>().swap(label.mask.coverage);
    }
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        const OwnLabel& label = m_labels[i];
        if (!spots[i] || label.kept == 0) continue;
        lay_kept(label.kept, Rect{0, 0, label.mask.width, label.mask.height},
                 spots[i]->left + label.mask.left, spots[i]->top + label.mask.top, label.color);
    }
}

}  // namespace dizirar8
