// The painter's parts where there is no Cairo (the page's build, and the show's own
// program): every shape is laid straight onto the pixels or drawn into coverage for a
// sink, and the labels' text comes from a rasteriser. The other builds have
// painter_cairo.cpp in this file's place.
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

struct Painter::Target {
    PixelPlane pixels;
    // Where the shapes are laid instead, when that is a coverage sink.
    CoverageSink* sink = nullptr;
};

void Painter::TargetEnd::operator()(Target* target) const {
    delete target;
}

Painter::TargetPtr Painter::memory_target(const PixelPlane& pixels) {
    TargetPtr target(new Target);
    target->pixels = pixels;
    return target;
}

Painter::TargetPtr Painter::sink_target(CoverageSink& sink) {
    TargetPtr target(new Target);
    target->sink = &sink;
    return target;
}

CoverageSink* Painter::sink() const {
    return m_target->sink;
}

bool Painter::stamp_fits(Stamp shape, double, double reach) const {
    // Nothing else draws dotted outlines here: every size is stamped, and a disc too
    // large for a mask is drawn straight.
    return std::isfinite(reach) && !(shape == Stamp::Disc && !(reach <= kLargestStampReach));
}

PixelPlane Painter::plane() {
    m_direct = true;
    return m_target->pixels;
}

bool Painter::direct() const {
    return true;
}

// The rasteriser opens what it needs itself.
void Painter::load_label_font() const {}

std::vector<TextMask> Painter::label_masks(std::span<const TextOrder> orders) const {
    if (!m_text) return std::vector<TextMask>(orders.size());
    return m_text(orders);
}

// Everything is in memory as soon as it is drawn.
void Painter::flush() {}

void Painter::paint_clear(Rgb color) {
    // The whole image, bands beside the canvas included.
    fill_area(plane(), Rect{0, 0, m_width, m_height}, color);
    paint_labels();
    mark_all_dirty();
}

void Painter::paint_labels() {
    if (!m_text) return;
    const PixelPlane to = plane();
    // Made again only for another size or another place within a pixel, all that are
    // due at once.
    std::vector<OwnLabel*> remade;
    const std::vector<std::optional<LabelSpot>> spots = place_labels(false, remade);
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        const OwnLabel& label = m_labels[i];
        const std::optional<LabelSpot>& spot = spots[i];
        if (!spot) continue;
        const TextMask& mask = label.mask;
        if (mask.coverage.size() !=
            static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
            continue;
        const Rect area =
            intersection(Rect{spot->left + mask.left, spot->top + mask.top, mask.width, mask.height},
                         Rect{0, 0, m_width, m_height});
        if (area.empty()) continue;
        for (int y = area.y; y < area.bottom(); ++y) {
            const std::uint8_t* row = mask.coverage.data() +
                                      static_cast<std::ptrdiff_t>(y - (spot->top + mask.top)) * mask.width +
                                      (area.x - (spot->left + mask.left));
            blend_span(to.row(y) + area.x, row, area.width, label.color);
        }
        note(area);
    }
}

void Painter::paint_other_line(const Pen& pen, double ax, double ay, double bx, double by) {
    // Dots one logical pixel across, each a round spot where the paths make a square one:
    // no pass of the show draws a dotted line, only its outlines are.
    const double s = m_fit.scale, length = std::hypot(bx - ax, by - ay);
    if (!(length > 0.0) || !std::isfinite(length)) return;
    const double ux = (bx - ax) / length, uy = (by - ay) / length;
    for (double at = 0.0; at < length; at += kDotPeriod * s) {
        const double middle = std::min(at + s / 2.0, length);
        note(draw_disc(plane(), ax + ux * middle, ay + uy * middle, s / 2.0, pen.color));
    }
}

void Painter::paint_circle(const DrawCall& call) {
    const Pen& pen = call.pen;
    const std::optional<Rgb>& fill = call.fill;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
    if (fill && !stamp(Stamp::Disc, cx, cy, radius, *fill)) note(draw_disc(plane(), cx, cy, radius, *fill));
    if (dotted(pen)) {
        stamp(Stamp::DottedRing, cx, cy, radius, pen.color);
    } else {
        note(draw_ring(plane(), cx, cy, radius, pen_width(pen) / 2.0, pen.color));
    }
}

void Painter::paint_point(const DrawCall& call) {
    // The logical pixel whose top-left corner is (x, y): at a whole-number scale it
    // covers whole device pixels and stays crisp.
    const double left = m_fit.device_x(call.x1), top = m_fit.device_y(call.y1);
    const double side = std::max(m_fit.scale, 1.0);
    note(draw_box(plane(), left, top, left + side, top + side, call.pen.color));
}

// --- On a coverage sink ------------------------------------------------------------

void Painter::lay_dotted_line(double ax, double ay, double bx, double by, double, double, double, double,
                              Rgb color) {
    // Round dots, as on memory.
    const double s = m_fit.scale, length = std::hypot(bx - ax, by - ay);
    if (!(length > 0.0) || !std::isfinite(length)) return;
    const double ux = (bx - ax) / length, uy = (by - ay) / length, reach = s / 2.0 + kSoftEdge;
    for (double at = 0.0; at < length; at += kDotPeriod * s) {
        const double middle = std::min(at + s / 2.0, length);
        const double x = ax + ux * middle, y = ay + uy * middle;
        lay_tiles(x - reach, y - reach, x + reach, y + reach, color,
                  [&](const CoveragePlane& tile, double ox, double oy) {
                      return disc_mask(tile, x - ox, y - oy, s / 2.0);
                  });
    }
}

void Painter::lay_bent_dotted_ring(double cx, double cy, double radius, double reach, Rgb color) {
    const double s = m_fit.scale;
    lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, color,
              [&](const CoveragePlane& tile, double ox, double oy) {
                  return dotted_ring_mask(tile, cx - ox, cy - oy, radius, s, kDotPeriod);
              });
}

}  // namespace dizirar8
