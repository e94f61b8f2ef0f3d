// The painter's parts that draw through Cairo: its targets (pixel memory, any Cairo
// context, a coverage sink), the paths of what is not laid straight onto pixels, and
// the labels' text. The page's build has painter_pixels.cpp in this file's place.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "platform/painter/coverage.h"
#include "platform/painter/painter.h"
#include "platform/painter/painter_parts.h"

namespace dizirar8 {

namespace {

// A dot on a small circle follows the arc in steps of at most this angle (radians).
constexpr double kDotArcStep = 0.25;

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

// `text` in the family at `pixels` high, its top-left corner (the top of the font's
// ascent) at (dx, dy) within the first pixel, as Cairo draws it on pixel memory: its
// coverage alone.
TextMask cairo_text_mask(const std::string& text, const std::string& family, bool bold, double pixels,
                         double dx, double dy) {
    TextMask made;
    const auto set_font = [&](cairo_t* cr) {
        cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, pixels);
    };
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    set_font(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    const double x0 = dx + extents.x_bearing, y0 = dy + font.ascent + extents.y_bearing;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !(extents.width > 0.0) || !(extents.height > 0.0))
        return made;
    made.left = static_cast<int>(std::floor(x0 - kSoftEdge));
    made.top = static_cast<int>(std::floor(y0 - kSoftEdge));
    made.width = static_cast<int>(std::ceil(x0 + extents.width + kSoftEdge)) - made.left;
    made.height = static_cast<int>(std::ceil(y0 + extents.height + kSoftEdge)) - made.top;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, made.width, made.height);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    set_font(cr);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    cairo_move_to(cr, dx - made.left, dy + font.ascent - made.top);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        made.coverage.resize(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height));
        for (int y = 0; y < made.height; ++y) {
            std::memcpy(made.coverage.data() + static_cast<std::ptrdiff_t>(y) * made.width,
                        data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(made.width));
        }
    }
    cairo_surface_destroy(surface);
    if (made.coverage.empty()) made.width = made.height = 0;
    return made;
}

// Cairo's finer sampling: it draws only what the painter does not lay down itself
// (captions, the smallest dotted outlines, shapes on other targets), and its edges
// then match those the painter works out.
void use_fine_sampling(cairo_t* cr) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

}  // namespace

struct CairoPainter::Target {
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

void CairoPainter::TargetEnd::operator()(Target* target) const {
    delete target;
}

CairoPainter::TargetPtr CairoPainter::memory_target(const PixelPlane& pixels) {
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

bool CairoPainter::retarget(cairo_t* cr, int width, int height) {
    detach();
    if (cr == nullptr || width <= 0 || height <= 0 || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    TargetPtr target(new Target);
    target->cr = cairo_reference(cr);
    use_fine_sampling(target->cr);
    drop_stamps_of_sink();
    attach(std::move(target), width, height);
    return true;
}

bool CairoPainter::retarget(CoverageSink& sink, int width, int height) {
    detach();
    if (width <= 0 || height <= 0) return false;
    TargetPtr target(new Target);
    target->sink = &sink;
    attach(std::move(target), width, height);
    // What this sink holds is not known: everything is handed over again.
    forget_kept();
    keep_stamps_on_sink();
    return true;
}

CoverageSink* CairoPainter::sink() const {
    return m_target->sink;
}

bool CairoPainter::stamp_fits(Stamp shape, double radius, double reach) const {
    const double s = m_fit.scale;
    if (!(reach <= kLargestStampReach)) return false;
    // A dotted circle so small that its dots are bent is left to Cairo's paths.
    return !(shape == Stamp::DottedRing && !(radius >= s && s / radius <= kDotArcStep));
}

PixelPlane CairoPainter::plane() {
    if (m_cairo_drew) {
        // What Cairo drew must be in memory before it is written beside.
        cairo_surface_flush(m_target->own_surface);
        m_cairo_drew = false;
    }
    m_direct = true;
    return m_target->pixels;
}

bool CairoPainter::direct() const {
    return m_target->own_surface != nullptr && !m_paths_only;
}

cairo_t* CairoPainter::cairo() {
    if (m_direct) {
        // Memory written beside Cairo: it must not trust what it may have kept.
        cairo_surface_mark_dirty(m_target->own_surface);
        m_direct = false;
    }
    m_cairo_drew = true;
    return m_target->cr;
}

void CairoPainter::drawn_by_cairo(double x0, double y0, double x1, double y1) {
    const Rect area = widen_dirty(x0, y0, x1, y1);
    // Cairo leaves the unused byte of its 24-bit pixels at 0; the screen's memory needs 0xFF.
    if (m_target->own_surface != nullptr && !area.empty()) make_opaque(plane(), area);
}

void CairoPainter::set_colour(Rgb color) {
    cairo_set_source_rgb(cairo(), red_of(color) / 255.0, green_of(color) / 255.0, blue_of(color) / 255.0);
}

bool CairoPainter::set_pen(const Pen& pen) {
    cairo_t* const cr = cairo();
    set_colour(pen.color);
    cairo_set_line_width(cr, pen_width(pen));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return dotted(pen);
}

void CairoPainter::load_label_font() const {
    if (m_labels.empty()) return;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_select_font_face(cr, m_label_family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           m_label_bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, m_label_pixels);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
}

void CairoPainter::paint_clear(Rgb color) {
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

void CairoPainter::paint_labels() {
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

void CairoPainter::paint_other_line(const Pen& pen, double ax, double ay, double bx, double by) {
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

void CairoPainter::paint_circle(const DrawCall& call) {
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

void CairoPainter::paint_point(const DrawCall& call) {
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

void CairoPainter::flush() {
    // Pixels written beside Cairo are in memory already; Cairo is told of them only when
    // it draws again (see cairo()), and a picture read from memory needs nothing of it.
    if (m_target == nullptr || !m_cairo_drew) return;
    cairo_surface_flush(cairo_get_target(m_target->cr));
    m_cairo_drew = false;
}

// --- On a coverage sink -------------------------------------------------------------

template <class Shape>
void CairoPainter::lay_tiles(double x0, double y0, double x1, double y1, Rgb color, const Shape& shape) {
    if (!(x0 <= x1 && y0 <= y1)) return;  // also NaN
    const auto clamp_x = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_width))); };
    const auto clamp_y = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_height))); };
    const int left = clamp_x(std::floor(x0)), top = clamp_y(std::floor(y0));
    const int right = clamp_x(std::ceil(x1)), bottom = clamp_y(std::ceil(y1));
    constexpr int kTile = CoverageSink::kLayMost;
    if (m_tile.empty()) m_tile.resize(static_cast<std::size_t>(kTile) * kTile);
    for (int ty = top; ty < bottom; ty += kTile) {
        for (int tx = left; tx < right; tx += kTile) {
            const int w = std::min(kTile, right - tx), h = std::min(kTile, bottom - ty);
            const CoveragePlane tile{m_tile.data(), w, h, w};
            std::fill_n(m_tile.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                        std::uint8_t{0});
            const Rect wrote =
                intersection(shape(tile, static_cast<double>(tx), static_cast<double>(ty)), Rect{0, 0, w, h});
            if (wrote.empty()) continue;
            const Rect at{tx + wrote.x, ty + wrote.y, wrote.width, wrote.height};
            m_target->sink->lay(tile.row(wrote.y) + wrote.x, w, at, color);
            note(at);
        }
    }
}

template <class Paths>
void CairoPainter::lay_paths(double x0, double y0, double x1, double y1, Rgb color, const Paths& paths) {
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

void CairoPainter::lay_call(const DrawCall& call) {
    switch (call.kind) {
        case DrawCall::Kind::Clear:
            lay_clear(call.pen.color);
            break;
        case DrawCall::Kind::Line: {
            const Pen& pen = call.pen;
            const double ax = m_fit.device_x(call.x1), ay = m_fit.device_y(call.y1);
            const double bx = m_fit.device_x(call.x2), by = m_fit.device_y(call.y2);
            const double h = pen_width(pen) / 2.0, reach = h + kSoftEdge, s = m_fit.scale;
            const double x0 = std::min(ax, bx) - reach, y0 = std::min(ay, by) - reach;
            const double x1 = std::max(ax, bx) + reach, y1 = std::max(ay, by) + reach;
            if (dotted(pen)) {
                lay_paths(x0, y0, x1, y1, pen.color, [&](cairo_t* cr, double ox, double oy) {
                    add_dots_on_line(cr, ax - ox, ay - oy, bx - ox, by - oy, s);
                });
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
            const double side = std::max(m_fit.scale, 1.0);
            lay_tiles(left - 1.0, top - 1.0, left + side + 1.0, top + side + 1.0, call.pen.color,
                      [&](const CoveragePlane& tile, double ox, double oy) {
                          return box_mask(tile, left - ox, top - oy, left + side - ox, top + side - oy);
                      });
            break;
        }
    }
}

void CairoPainter::lay_circle(const DrawCall& call) {
    const Pen& pen = call.pen;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
    const double s = m_fit.scale;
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
        if (radius >= s && s / radius <= kDotArcStep) {
            lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, pen.color,
                      [&](const CoveragePlane& tile, double ox, double oy) {
                          return dotted_ring_mask(tile, cx - ox, cy - oy, radius, s, kDotPeriod);
                      });
        } else {
            // So small that its dots are bent: Cairo's paths, as on memory.
            lay_paths(cx - reach, cy - reach, cx + reach, cy + reach, pen.color,
                      [&](cairo_t* cr, double ox, double oy) {
                          add_dots_on_circle(cr, cx - ox, cy - oy, radius, s);
                      });
        }
        return;
    }
    const double h = pen_width(pen) / 2.0, reach = radius + h + kSoftEdge;
    lay_tiles(cx - reach, cy - reach, cx + reach, cy + reach, pen.color,
              [&](const CoveragePlane& tile, double ox, double oy) {
                  return ring_mask(tile, cx - ox, cy - oy, radius, h);
              });
}

void CairoPainter::lay_clear(Rgb color) {
    m_target->sink->fill(Rect{0, 0, m_width, m_height}, color);
    lay_labels();
    mark_all_dirty();
}

void CairoPainter::lay_labels() {
    const double s = m_fit.scale;
    for (OwnLabel& label : m_labels) {
        const std::optional<LabelSpot> spot = label_spot(label);
        if (!spot) continue;
        // Made and handed over once for a size and a place within a pixel.
        if (label.kept == 0 || spot->remake) {
            label.mask = cairo_text_mask(label.text, m_label_family, m_label_bold, m_label_pixels * s,
                                         spot->dx, spot->dy);
            label.kept = 0;
            if (label.mask.width <= 0) continue;
            label.kept = ++m_last_kept;
            m_target->sink->keep(label.kept, label.mask.coverage.data(), label.mask.width, label.mask.height);
            std::vector<std::uint8_t>().swap(label.mask.coverage);
        }
        lay_kept(label.kept, Rect{0, 0, label.mask.width, label.mask.height}, spot->left + label.mask.left,
                 spot->top + label.mask.top, label.color);
    }
}

}  // namespace dizirar8
