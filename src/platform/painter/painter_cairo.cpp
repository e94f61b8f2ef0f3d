// The painter's parts that draw through Cairo: its targets (pixel memory, any Cairo
// context, a coverage sink), the paths of what is not laid straight onto pixels, and
// the labels' text. The page's build has painter_pixels.cpp in this file's place.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "platform/painter/cairo_text.h"
#include "platform/painter/coverage.h"
#include "platform/painter/painter.h"
#include "platform/painter/painter_parts.h"
#include "platform/painter/painter_tiles.h"

namespace dizirar8 {

namespace {

// The dots along the segment from (ax, ay) to (bx, by), `s` device units to a logical
// pixel, added to the current path.
void add_dots_on_line(cairo_t* cr, double ax, double ay, double bx, double by, double s) {
    cairo_new_path(cr);
    const double length = std::hypot(bx - ax, by - ay);
    if (!(length > 0.0)) return;
    const double ux = (bx - ax) / length, uy = (by - ay) / length;
    const double nx = -uy * s / 2.0, ny = ux * s / 2.0;
    for (double at = 0.0; at < length; at += kDotPeriod * s) {
        const double end = std::min(at + s, length);
        const double x0 = ax + ux * at, y0 = ay + uy * at;
        const double x1 = ax + ux * end, y1 = ay + uy * end;
        cairo_move_to(cr, x0 + nx, y0 + ny);
        cairo_line_to(cr, x1 + nx, y1 + ny);
        cairo_line_to(cr, x1 - nx, y1 - ny);
        cairo_line_to(cr, x0 - nx, y0 - ny);
        cairo_close_path(cr);
    }
}

// The circle of `radius` about (cx, cy) as the current path.
void add_circle(cairo_t* cr, double cx, double cy, double radius) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * std::numbers::pi);
    cairo_close_path(cr);
}

// The dots along the circle of `radius` about (cx, cy), starting at angle 0 in the
// direction Cairo draws its arcs, added to the current path.
void add_dots_on_circle(cairo_t* cr, double cx, double cy, double radius, double s) {
    cairo_new_path(cr);
    if (!(radius > 0.0)) return;
    const double outer = radius + s / 2.0, inner = std::max(radius - s / 2.0, 0.0);
    const double around = 2.0 * std::numbers::pi * radius;
    for (double at = 0.0; at < around; at += kDotPeriod * s) {
        const double a0 = at / radius, a1 = std::min(at + s, around) / radius;
        const int steps = std::max(1, static_cast<int>(std::ceil((a1 - a0) / kDotArcStep)));
        for (int i = 0; i <= steps; ++i) {
            const double a = a0 + (a1 - a0) * i / steps;
            const double x = cx + outer * std::cos(a), y = cy + outer * std::sin(a);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
        for (int i = steps; i >= 0; --i) {
            const double a = a0 + (a1 - a0) * i / steps;
            cairo_line_to(cr, cx + inner * std::cos(a), cy + inner * std::sin(a));
        }
        cairo_close_path(cr);
    }
}

// Cairo's finer sampling: it draws only what the painter does not lay down itself
// (captions, the smallest dotted outlines, shapes on other targets), and its edges
// then match those the painter works out.
void use_fine_sampling(cairo_t* cr) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

}  // namespace

struct Painter::Target {
    // The surface over plain pixel memory, when the painter made it; empty when it draws
    // through a context the caller gave it.
    cairo_surface_t* own_surface = nullptr;
    cairo_t* cr = nullptr;
    // Where the shapes are laid instead, when that is a coverage sink.
    CoverageSink* sink = nullptr;
    // The same memory, to be written beside Cairo: asked of Cairo once, since its
    // structures are cold again after every wait.
    PixelPlane pixels;

    ~Target() {
        if (cr != nullptr) cairo_destroy(cr);
        if (own_surface != nullptr) {
            cairo_surface_finish(own_surface);
            cairo_surface_destroy(own_surface);
        }
    }
};

void Painter::TargetEnd::operator()(Target* target) const {
    delete target;
}

Painter::TargetPtr Painter::memory_target(const PixelPlane& pixels) {
    TargetPtr target(new Target);
    target->own_surface = cairo_image_surface_create_for_data(pixels.data, CAIRO_FORMAT_RGB24, pixels.width,
                                                              pixels.height, pixels.stride);
    if (cairo_surface_status(target->own_surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    target->cr = cairo_create(target->own_surface);
    if (cairo_status(target->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    use_fine_sampling(target->cr);
    target->pixels = pixels;
    return target;
}

bool Painter::retarget(cairo_t* cr, int width, int height) {
    detach();
    if (cr == nullptr || width <= 0 || height <= 0 || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    TargetPtr target(new Target);
    target->cr = cairo_reference(cr);
    use_fine_sampling(target->cr);
    drop_stamps_of_sink();
    attach(std::move(target), width, height);
    return true;
}

Painter::TargetPtr Painter::sink_target(CoverageSink& sink) {
    TargetPtr target(new Target);
    target->sink = &sink;
    return target;
}

CoverageSink* Painter::sink() const {
    return m_target->sink;
}

bool Painter::stamp_fits(Stamp shape, double radius, double reach) const {
    const double s = m_fit.scale;
    if (!(reach <= kLargestStampReach)) return false;
    // A dotted circle so small that its dots are bent is left to Cairo's paths.
    return !(shape == Stamp::DottedRing && !(radius >= s && s / radius <= kDotArcStep));
}

PixelPlane Painter::plane() {
    if (m_cairo_drew) {
        // What Cairo drew must be in memory before it is written beside.
        cairo_surface_flush(m_target->own_surface);
        m_cairo_drew = false;
    }
    m_direct = true;
    return m_target->pixels;
}

bool Painter::direct() const {
    return m_target->own_surface != nullptr && !m_paths_only;
}

cairo_t* Painter::cairo() {
    if (m_direct) {
        // Memory written beside Cairo: it must not trust what it may have kept.
        cairo_surface_mark_dirty(m_target->own_surface);
        m_direct = false;
    }
    m_cairo_drew = true;
    return m_target->cr;
}

void Painter::drawn_by_cairo(double x0, double y0, double x1, double y1) {
    const Rect area = widen_dirty(x0, y0, x1, y1);
    // Cairo leaves the unused byte of its 24-bit pixels at 0; the screen's memory needs 0xFF.
    if (m_target->own_surface != nullptr && !area.empty()) make_opaque(plane(), area);
}

void Painter::set_colour(Rgb color) {
    cairo_set_source_rgb(cairo(), red_of(color) / 255.0, green_of(color) / 255.0, blue_of(color) / 255.0);
}

bool Painter::set_pen(const Pen& pen) {
    cairo_t* const cr = cairo();
    set_colour(pen.color);
    cairo_set_line_width(cr, pen_width(pen));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return dotted(pen);
}

void Painter::load_label_font() const {
    if (m_labels.empty() || m_text) return;
    cairo_load_font(m_label_family, m_label_bold, m_label_pixels);
}

std::vector<TextMask> Painter::label_masks(std::span<const TextOrder> orders) const {
    if (m_text) return m_text(orders);
    std::vector<TextMask> made;
    for (const TextOrder& order : orders) {
        made.push_back(cairo_text_mask(order.text, order.font.family, order.font.bold, order.pixels, order.dx,
                                       order.dy));
    }
    return made;
}

void Painter::paint_clear(Rgb color) {
    // The whole image, bands beside the canvas included.
    if (direct()) {
        fill_area(plane(), Rect{0, 0, m_width, m_height}, color);
    } else {
        set_colour(color);
        cairo_paint(cairo());
    }
    paint_labels();
    mark_all_dirty();
}

void Painter::paint_labels() {
    if (m_labels.empty()) return;
    cairo_t* const cr = cairo();
    const double s = m_fit.scale;
    cairo_save(cr);
    cairo_select_font_face(cr, m_label_family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           m_label_bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, m_label_pixels * s);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    for (const OwnLabel& label : m_labels) {
        // A label's position is its top-left corner; text is placed by its baseline.
        const double left = m_fit.canvas_left() + label.left_twips / kTwipsPerUnit * s;
        const double top = m_fit.canvas_top() + label.top_twips / kTwipsPerUnit * s;
        set_colour(label.color);
        cairo_move_to(cr, left, top + extents.ascent);
        cairo_text_extents_t text;
        cairo_text_extents(cr, label.text.c_str(), &text);
        cairo_show_text(cr, label.text.c_str());
        const double x0 = left + text.x_bearing, y0 = top + extents.ascent + text.y_bearing;
        drawn_by_cairo(x0 - kSoftEdge, y0 - kSoftEdge, x0 + text.width + kSoftEdge,
                       y0 + text.height + kSoftEdge);
    }
    cairo_restore(cr);
}

void Painter::paint_other_line(const Pen& pen, double ax, double ay, double bx, double by) {
    cairo_t* const cr = cairo();
    if (set_pen(pen)) {
        add_dots_on_line(cr, ax, ay, bx, by, m_fit.scale);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        cairo_stroke(cr);
    }
    const double reach = pen_width(pen) / 2.0 + kSoftEdge;
    drawn_by_cairo(std::min(ax, bx) - reach, std::min(ay, by) - reach, std::max(ax, bx) + reach,
                   std::max(ay, by) + reach);
}

void Painter::paint_circle(const DrawCall& call) {
    const Pen& pen = call.pen;
    const std::optional<Rgb>& fill = call.fill;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
    const double reach = radius + pen_width(pen) / 2.0 + kSoftEdge;
    bool by_cairo = false;
    if (fill) {
        if (direct()) {
            if (!stamp(Stamp::Disc, cx, cy, radius, *fill)) note(draw_disc(plane(), cx, cy, radius, *fill));
        } else {
            set_colour(*fill);
            add_circle(cairo(), cx, cy, radius);
            cairo_fill(cairo());
            by_cairo = true;
        }
    }
    if (dotted(pen)) {
        if (!stamp(Stamp::DottedRing, cx, cy, radius, pen.color)) {
            set_pen(pen);
            add_dots_on_circle(cairo(), cx, cy, radius, m_fit.scale);
            cairo_fill(cairo());
            by_cairo = true;
        }
    } else if (direct()) {
        note(draw_ring(plane(), cx, cy, radius, pen_width(pen) / 2.0, pen.color));
    } else {
        set_pen(pen);
        add_circle(cairo(), cx, cy, radius);
        cairo_stroke(cairo());
        by_cairo = true;
    }
    if (by_cairo) drawn_by_cairo(cx - reach, cy - reach, cx + reach, cy + reach);
}

void Painter::paint_point(const DrawCall& call) {
    // The logical pixel whose top-left corner is (x, y): at a whole-number scale it
    // covers whole device pixels and stays crisp.
    const double left = m_fit.device_x(call.x1), top = m_fit.device_y(call.y1);
    const double side = std::max(m_fit.scale, 1.0);
    if (direct()) {
        note(draw_box(plane(), left, top, left + side, top + side, call.pen.color));
        return;
    }
    cairo_t* const cr = cairo();
    set_colour(call.pen.color);
    cairo_rectangle(cr, left, top, side, side);
    cairo_fill(cr);
    drawn_by_cairo(left - kSoftEdge, top - kSoftEdge, left + side + kSoftEdge, top + side + kSoftEdge);
}

void Painter::flush() {
    // Pixels written beside Cairo are in memory already; Cairo is told of them only when
    // it draws again (see cairo()), and a picture read from memory needs nothing of it.
    if (m_target == nullptr || !m_cairo_drew) return;
    cairo_surface_flush(cairo_get_target(m_target->cr));
    m_cairo_drew = false;
}

// --- On a coverage sink: what is laid through Cairo's paths ------------------------

template <class Paths>
void Painter::lay_paths(double x0, double y0, double x1, double y1, Rgb color, const Paths& paths) {
    lay_tiles(x0, y0, x1, y1, color, [&](const CoveragePlane& tile, double ox, double oy) {
        // Cairo's rows of A8 are whole words apart: the tile is laid out so.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, tile.width);
        const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(tile.height);
        if (stride < tile.width || bytes > m_tile.size()) return Rect{};
        std::fill_n(tile.data, bytes, std::uint8_t{0});
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(tile.data, CAIRO_FORMAT_A8, tile.width, tile.height, stride);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        paths(cr, ox, oy);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        // Back into rows of the tile's own width, as the lay reads them.
        for (int y = 1; y < tile.height; ++y)
            std::memmove(tile.row(y), tile.data + static_cast<std::ptrdiff_t>(y) * stride,
                         static_cast<std::size_t>(tile.width));
        return Rect{0, 0, tile.width, tile.height};
    });
}

void Painter::lay_dotted_line(double ax, double ay, double bx, double by, double x0, double y0, double x1,
                              double y1, Rgb color) {
    const double s = m_fit.scale;
    lay_paths(x0, y0, x1, y1, color, [&](cairo_t* cr, double ox, double oy) {
        add_dots_on_line(cr, ax - ox, ay - oy, bx - ox, by - oy, s);
    });
}

void Painter::lay_bent_dotted_ring(double cx, double cy, double radius, double reach, Rgb color) {
    // So small that its dots are bent: Cairo's paths, as on memory.
    const double s = m_fit.scale;
    lay_paths(cx - reach, cy - reach, cx + reach, cy + reach, color, [&](cairo_t* cr, double ox, double oy) {
        add_dots_on_circle(cr, cx - ox, cy - oy, radius, s);
    });
}

}  // namespace dizirar8
