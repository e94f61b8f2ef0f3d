// The show's primitives rasterised with Cairo, anti-aliased, through the canvas fit.
#include "surface/cairo/painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <map>
#include <numbers>

namespace dizirar8 {

namespace {

// Anti-aliasing reaches a little past a shape's geometric edge.
constexpr double kSoftEdge = 2.0;

// Label positions are in twips from the canvas's top-left corner; 15 twips make one unit.
constexpr double kTwipsPerUnit = 15.0;

// A dotted outline: dots one logical pixel long and one wide with gaps twice that, so
// the pattern keeps its look on any screen size instead of blurring into a thin grey
// line. Each dot is a small filled quadrilateral and an outline's dots are filled at
// once: far cheaper than Cairo's dashed stroking, which strokes every dash on its own.
constexpr double kDotPeriod = 3.0;  // in logical pixels, the dot included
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

// Most circles are small, of a handful of sizes, and drawn over and over. On pixel
// memory each such shape is drawn once into a mask for each quarter-pixel position of
// its centre, and stamped in its colour from then on: a fraction of the cost of filling
// it anew, and no visible difference (the centre moves by 1/8 pixel at most).
constexpr int kStampPhases = 4;
// Larger shapes are rare and drawn as they are.
constexpr double kLargestStampReach = 64.0;  // device pixels from the centre

// A shape's coverage, 0 to 255 a pixel, drawn once by Cairo, and the runs of each row
// where it is not 0: a dotted ring covers little of its square.
struct Mask {
    struct Run {
        int row, begin, end;  // coverage[row][begin .. end) is not 0
    };
    int side = 0;
    std::vector<std::uint8_t> coverage;  // side x side, rows of side bytes
    std::vector<Run> runs;
};

Mask mask_from(cairo_surface_t* drawn) {
    Mask m;
    m.side = cairo_image_surface_get_width(drawn);
    const unsigned char* data = cairo_image_surface_get_data(drawn);
    const int stride = cairo_image_surface_get_stride(drawn);
    m.coverage.resize(static_cast<std::size_t>(m.side) * static_cast<std::size_t>(m.side));
    for (int y = 0; y < m.side; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::copy(row, row + m.side, m.coverage.begin() + static_cast<std::ptrdiff_t>(y) * m.side);
        for (int x = 0; x < m.side;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < m.side && row[x] != 0) ++x;
            m.runs.push_back({y, begin, x});
        }
    }
    return m;
}

// Lays `color` over the 32-bit pixels `to` (`width` x `height`, rows `stride` bytes
// apart) through `mask` placed with its top-left corner at (x0, y0): what
// cairo_mask_surface does for a solid colour, without the set-up Cairo makes for each
// call, which costs more than the few hundred pixels a stamp covers. The area it
// touched, or an empty one.
Rect blend(unsigned char* to, int stride, int width, int height, const Mask& mask, int x0, int y0,
           Rgb color) {
    const std::uint32_t r = red_of(color), g = green_of(color), b = blue_of(color);
    const auto mix = [](std::uint32_t over, std::uint32_t under, std::uint32_t a) {
        const std::uint32_t t = over * a + under * (255 - a) + 128;
        return (t + (t >> 8)) >> 8;
    };
    const int left = std::max(0, -x0), right = std::min(mask.side, width - x0);
    const int top = std::max(0, -y0), bottom = std::min(mask.side, height - y0);
    if (left >= right || top >= bottom) return {};
    for (const Mask::Run& run : mask.runs) {
        if (run.row < top || run.row >= bottom) continue;
        const int begin = std::max(run.begin, left), end = std::min(run.end, right);
        const std::uint8_t* coverage =
            mask.coverage.data() + static_cast<std::ptrdiff_t>(run.row) * mask.side;
        auto* pixels =
            reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y0 + run.row) * stride) + x0;
        for (int x = begin; x < end; ++x) {
            const std::uint32_t a = coverage[x];
            if (a == 255) {
                pixels[x] = color;
                continue;
            }
            const std::uint32_t under = pixels[x];
            pixels[x] = mix(r, under >> 16 & 0xff, a) << 16 | mix(g, under >> 8 & 0xff, a) << 8 |
                        mix(b, under & 0xff, a);
        }
    }
    return Rect{x0 + left, y0 + top, right - left, bottom - top};
}

struct StampKey {
    CairoPainter::Stamp shape;
    double radius;  // in device pixels
    int phase_x, phase_y;
    auto operator<=>(const StampKey&) const = default;
};

}  // namespace

// Masks of the shapes stamped so far, for the current scale. They outlive a change of
// target memory of the same scale (a backend's second buffer).
struct CairoPainter::Stamps {
    std::map<StampKey, Mask> masks;

    void drop() { masks.clear(); }
};

struct CairoPainter::Target {
    // The surface over plain pixel memory, when the painter made it; empty when it draws
    // through a context the caller gave it.
    cairo_surface_t* own_surface = nullptr;
    cairo_t* cr = nullptr;

    ~Target() {
        if (cr != nullptr) cairo_destroy(cr);
        if (own_surface != nullptr) {
            cairo_surface_finish(own_surface);
            cairo_surface_destroy(own_surface);
        }
    }
};

CairoPainter::CairoPainter() : m_stamps(std::make_unique<Stamps>()) {}

CairoPainter::~CairoPainter() = default;

bool CairoPainter::attached() const {
    return m_target != nullptr;
}

void CairoPainter::detach() {
    m_target.reset();
    m_width = 0;
    m_height = 0;
    m_dirty = {};
}

bool CairoPainter::retarget(void* pixels, int width, int height, int stride) {
    detach();
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    auto target = std::make_unique<Target>();
    target->own_surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                              CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(target->own_surface) != CAIRO_STATUS_SUCCESS) return false;
    target->cr = cairo_create(target->own_surface);
    if (cairo_status(target->cr) != CAIRO_STATUS_SUCCESS) return false;
    attach(std::move(target), width, height);
    return true;
}

bool CairoPainter::retarget(cairo_t* cr, int width, int height) {
    detach();
    if (cr == nullptr || width <= 0 || height <= 0 || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    auto target = std::make_unique<Target>();
    target->cr = cairo_reference(cr);
    attach(std::move(target), width, height);
    return true;
}

void CairoPainter::attach(std::unique_ptr<Target> target, int width, int height) {
    m_target = std::move(target);
    // Still anti-aliased, with fewer samples per pixel: at the show's sizes the edges look
    // the same, and many small shapes fill in half the time.
    cairo_set_antialias(m_target->cr, CAIRO_ANTIALIAS_FAST);
    m_width = width;
    m_height = height;
    set_corners(m_corners[0], m_corners[1], m_corners[2], m_corners[3]);
}

void CairoPainter::set_corners(double x0, double y0, double x1, double y1) {
    m_corners[0] = x0;
    m_corners[1] = y0;
    m_corners[2] = x1;
    m_corners[3] = y1;
    const double old_scale = m_fit.scale;
    if (m_width > 0 && m_height > 0) m_fit = Fit::canvas_in(m_width, m_height, x0, y0, x1, y1);
    // Masks drawn at another scale would only take up memory.
    if (m_fit.scale != old_scale) m_stamps->drop();
}

bool CairoPainter::stamp(Stamp shape, double cx, double cy, double radius, Rgb color) {
    Target& t = *m_target;
    if (t.own_surface == nullptr || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const double s = m_fit.scale;
    const double reach = radius + s / 2.0 + kSoftEdge;
    if (!(reach <= kLargestStampReach)) return false;
    // The centre as a whole pixel and a quarter of one.
    double whole_x = std::floor(cx), whole_y = std::floor(cy);
    auto phase_x = static_cast<int>(std::lround((cx - whole_x) * kStampPhases));
    auto phase_y = static_cast<int>(std::lround((cy - whole_y) * kStampPhases));
    if (phase_x == kStampPhases) {
        whole_x += 1.0;
        phase_x = 0;
    }
    if (phase_y == kStampPhases) {
        whole_y += 1.0;
        phase_y = 0;
    }
    const int half = static_cast<int>(std::ceil(reach));
    const StampKey key{shape, radius, phase_x, phase_y};
    auto found = m_stamps->masks.find(key);
    if (found == m_stamps->masks.end()) {
        const int side = 2 * half + 1;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(mask);
            return false;
        }
        cairo_t* m = cairo_create(mask);
        cairo_set_antialias(m, cairo_get_antialias(t.cr));
        const double mx = half + static_cast<double>(phase_x) / kStampPhases;
        const double my = half + static_cast<double>(phase_y) / kStampPhases;
        if (shape == Stamp::Disc) {
            add_circle(m, mx, my, radius);
        } else {
            add_dots_on_circle(m, mx, my, radius, s);
        }
        cairo_fill(m);
        cairo_destroy(m);
        cairo_surface_flush(mask);
        found = m_stamps->masks.emplace(key, mask_from(mask)).first;
        cairo_surface_destroy(mask);
    }
    cairo_surface_t* target = t.own_surface;
    cairo_surface_flush(target);
    const Rect touched =
        blend(cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target),
              cairo_image_surface_get_width(target), cairo_image_surface_get_height(target), found->second,
              static_cast<int>(whole_x) - half, static_cast<int>(whole_y) - half, color);
    if (!touched.empty()) {
        cairo_surface_mark_dirty_rectangle(target, touched.x, touched.y, touched.width, touched.height);
    }
    return true;
}

void CairoPainter::set_colour(Rgb color) {
    cairo_set_source_rgb(m_target->cr, red_of(color) / 255.0, green_of(color) / 255.0,
                         blue_of(color) / 255.0);
}

bool CairoPainter::set_pen(const Pen& pen) {
    cairo_t* const cr = m_target->cr;
    set_colour(pen.color);
    cairo_set_line_width(cr, std::max<double>(pen.width, 1) * m_fit.scale);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return pen.style == kDotted && pen.width <= 1;
}

void CairoPainter::set_labels(std::span<const Label> labels, const LabelFont& font) {
    m_labels.clear();
    for (const Label& l : labels)
        m_labels.push_back({std::string(l.text), l.color, l.left_twips, l.top_twips});
    m_label_family = font.family;
    m_label_pixels = font.pixels;
    m_label_bold = font.bold;
}

void CairoPainter::draw(const DrawCall& call) {
    if (call.kind == DrawCall::Kind::Clear) m_background = call.pen.color;
    if (m_target == nullptr) return;
    switch (call.kind) {
        case DrawCall::Kind::Clear:
            paint_clear(call.pen.color);
            break;
        case DrawCall::Kind::Line:
            paint_line(call);
            break;
        case DrawCall::Kind::Circle:
            paint_circle(call);
            break;
        case DrawCall::Kind::Point:
            paint_point(call);
            break;
    }
}

void CairoPainter::paint_clear(Rgb color) {
    cairo_t* const cr = m_target->cr;
    // The whole image, bands beside the canvas included.
    set_colour(color);
    cairo_paint(cr);
    paint_labels();
    mark_all_dirty();
}

void CairoPainter::paint_labels() {
    if (m_labels.empty()) return;
    cairo_t* const cr = m_target->cr;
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
        cairo_show_text(cr, label.text.c_str());
    }
    cairo_restore(cr);
}

void CairoPainter::paint_line(const DrawCall& call) {
    cairo_t* const cr = m_target->cr;
    const Pen& pen = call.pen;
    const double ax = m_fit.device_x(call.x1), ay = m_fit.device_y(call.y1);
    const double bx = m_fit.device_x(call.x2), by = m_fit.device_y(call.y2);
    if (set_pen(pen)) {
        add_dots_on_line(cr, ax, ay, bx, by, m_fit.scale);
        cairo_fill(cr);
    } else {
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        cairo_stroke(cr);
    }
    const double reach = cairo_get_line_width(cr) / 2.0 + kSoftEdge;
    widen_dirty(std::min(ax, bx) - reach, std::min(ay, by) - reach, std::max(ax, bx) + reach,
                std::max(ay, by) + reach);
}

void CairoPainter::paint_circle(const DrawCall& call) {
    cairo_t* const cr = m_target->cr;
    const Pen& pen = call.pen;
    const std::optional<Rgb>& fill = call.fill;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
    if (fill && !stamp(Stamp::Disc, cx, cy, radius, *fill)) {
        set_colour(*fill);
        add_circle(cr, cx, cy, radius);
        cairo_fill(cr);
    }
    if (set_pen(pen)) {
        if (!stamp(Stamp::DottedRing, cx, cy, radius, pen.color)) {
            add_dots_on_circle(cr, cx, cy, radius, m_fit.scale);
            cairo_fill(cr);
        }
    } else {
        add_circle(cr, cx, cy, radius);
        cairo_stroke(cr);
    }
    const double reach = radius + cairo_get_line_width(cr) / 2.0 + kSoftEdge;
    widen_dirty(cx - reach, cy - reach, cx + reach, cy + reach);
}

void CairoPainter::paint_point(const DrawCall& call) {
    cairo_t* const cr = m_target->cr;
    // The logical pixel whose top-left corner is (x, y): at a whole-number scale it
    // covers whole device pixels and stays crisp.
    const double left = m_fit.device_x(call.x1), top = m_fit.device_y(call.y1);
    const double side = std::max(m_fit.scale, 1.0);
    set_colour(call.pen.color);
    cairo_rectangle(cr, left, top, side, side);
    cairo_fill(cr);
    widen_dirty(left - kSoftEdge, top - kSoftEdge, left + side + kSoftEdge, top + side + kSoftEdge);
}

void CairoPainter::flush() {
    if (m_target != nullptr) cairo_surface_flush(cairo_get_target(m_target->cr));
}

void CairoPainter::widen_dirty(double x0, double y0, double x1, double y1) {
    // Clamp in floating point first: far-off or huge shapes must not overflow an int.
    const auto clamp_x = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_width))); };
    const auto clamp_y = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_height))); };
    if (!(x0 <= x1 && y0 <= y1)) return;  // also rejects NaN
    const int left = clamp_x(std::floor(x0)), top = clamp_y(std::floor(y0));
    m_dirty =
        bounding_box(m_dirty, Rect{left, top, clamp_x(std::ceil(x1)) - left, clamp_y(std::ceil(y1)) - top});
}

void CairoPainter::mark_all_dirty() {
    m_dirty = {0, 0, m_width, m_height};
}

Rect CairoPainter::take_dirty() {
    const Rect r = m_dirty;
    m_dirty = {};
    return r;
}

}  // namespace dizirar8
