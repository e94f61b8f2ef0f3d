// The show's primitives rasterised with Cairo, anti-aliased, through the canvas fit.
#include "platform/painter/painter.h"

#ifndef DIZIRAR8_NO_CAIRO
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "platform/painter/coverage.h"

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
#ifndef DIZIRAR8_NO_CAIRO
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
#endif

// Most circles are small, of a handful of sizes, and drawn over and over. On pixel
// memory each disc and each dotted outline is made once into a mask for each eighth-pixel position of its
// centre, and stamped in its colour from then on: a fraction of the cost of filling its dots anew, and no
// visible difference (the centre moves by 1/16 pixel at most).
constexpr int kStampPhases = 8;
// Larger shapes are rare and drawn as they are.
constexpr double kLargestStampReach = 64.0;  // device pixels from the centre

// A shape's coverage, 0 to 255 a pixel, made once, kept as the runs of each row where
// it is not 0: a dotted ring covers little of its square, a disc is mostly solid.
struct Mask {
    struct Run {
        // The row's pixels [begin, end) hold what is not 0; within them, where it is all
        // 255 (maybe nowhere). A mask is at most 2 * 64 + 1 pixels across.
        std::int16_t row, begin, end, solid_begin, solid_end;
        std::int32_t before, after;  // where in `shares` the parts either side of it start
    };
    int side = 0;
    // The box around the pixels it covers at all, [x0, x1) x [y0, y1): what a stamp
    // changes, and so what a push of it carries, rather than the whole square.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::uint8_t> coverage;  // side x side, rows of side bytes, while it is made
    std::vector<std::uint8_t> shares;    // the runs' shares outside their solid parts, kept
    std::vector<Run> runs;
    // Its number on a coverage sink, which holds it instead (0 when it covers nothing).
    std::uint32_t kept = 0;
};

// The runs of `m.coverage`: on each row, the stretches that are not 0 (gaps of a few
// pixels kept in them: blending a 0 share costs less than another run), each with the
// part of it that is 255 throughout, when that is long enough to fill instead.
void find_runs(Mask& m) {
    constexpr int kShortGap = 8, kLongSolid = 8;
    for (int y = 0; y < m.side; ++y) {
        const std::uint8_t* row = m.coverage.data() + static_cast<std::ptrdiff_t>(y) * m.side;
        int x = 0;
        while (x < m.side) {
            while (x < m.side && row[x] == 0) ++x;
            if (x == m.side) break;
            const int begin = x;
            int end = x;
            while (x < m.side) {
                if (row[x] != 0) {
                    end = ++x;
                    continue;
                }
                int gap = x;
                while (gap < m.side && row[gap] == 0) ++gap;
                if (gap == m.side || gap - x >= kShortGap) break;
                x = gap;
            }
            int solid_begin = begin, solid_end = begin;
            for (int i = begin; i < end;) {
                if (row[i] != 255) {
                    ++i;
                    continue;
                }
                int j = i;
                while (j < end && row[j] == 255) ++j;
                if (j - i > solid_end - solid_begin) solid_begin = i, solid_end = j;
                i = j;
            }
            // The blended parts in whole fours of pixels where the mask leaves room, which
            // the vector loop takes without a pixel-by-pixel tail: a share of 255 blends to
            // the colour itself and one of 0 to what lies beneath.
            const auto fours = [](int n) { return (n + 3) / 4 * 4; };
            int run_end = end;
            if (solid_end - solid_begin >= kLongSolid) {
                solid_begin = begin + fours(solid_begin - begin);
                solid_end = std::max(solid_begin, end - fours(end - solid_end));
            }
            if (solid_end - solid_begin < kLongSolid) {
                solid_begin = solid_end = begin;
                run_end = std::min(m.side, begin + fours(end - begin));
            }
            const auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
            Mask::Run run{i16(y), i16(begin), i16(run_end), i16(solid_begin), i16(solid_end), 0, 0};
            run.before = static_cast<std::int32_t>(m.shares.size());
            m.shares.insert(m.shares.end(), row + run.begin, row + run.solid_begin);
            run.after = static_cast<std::int32_t>(m.shares.size());
            m.shares.insert(m.shares.end(), row + run.solid_end, row + run.end);
            m.runs.push_back(run);
            if (m.runs.size() == 1) m.x0 = begin, m.y0 = y, m.x1 = end, m.y1 = y + 1;
            m.x0 = std::min(m.x0, begin), m.x1 = std::max(m.x1, end), m.y1 = y + 1;
            x = run_end;
        }
    }
    // Only the runs are kept: most of a square is 0 or solid.
    std::vector<std::uint8_t>().swap(m.coverage);
    m.shares.shrink_to_fit();
    m.runs.shrink_to_fit();
}

// Hands the mask just made to `sink` to keep as the next number after `last_kept`, and
// lets go of its coverage.
void keep_on(CoverageSink& sink, Mask& made, std::uint32_t& last_kept) {
    // The box around what it covers: what a lay carries, rather than the whole square.
    int x0 = made.side, y0 = made.side, x1 = 0, y1 = 0;
    for (int y = 0; y < made.side; ++y) {
        const std::uint8_t* row = made.coverage.data() + static_cast<std::ptrdiff_t>(y) * made.side;
        for (int x = 0; x < made.side; ++x) {
            if (row[x] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    }
    if (x0 < x1) {
        made.x0 = x0, made.y0 = y0, made.x1 = x1, made.y1 = y1;
        made.kept = ++last_kept;
        sink.keep(made.kept, made.coverage.data(), made.side, made.side);
    }
    // The sink holds it from now on.
    std::vector<std::uint8_t>().swap(made.coverage);
}

// Lays `color` over `to` through `mask` placed with its top-left corner at (x0, y0):
// what cairo_mask_surface does for a solid colour, without the set-up Cairo makes for
// each call, which costs more than the few hundred pixels a stamp covers. The area it
// covers, or an empty one.
Rect blend(const PixelPlane& to, const Mask& mask, int x0, int y0, Rgb color) {
    const int left = std::max(0, -x0), right = std::min(mask.side, to.width - x0);
    const int top = std::max(0, -y0), bottom = std::min(mask.side, to.height - y0);
    if (left >= right || top >= bottom) return {};
    // Every row's pixels asked for first, so that their loads from memory overlap.
    for (const Mask::Run& run : mask.runs) {
        if (run.row < top || run.row >= bottom) continue;
        const int begin = std::max<int>(run.begin, left), end = std::min<int>(run.end, right);
        ask_for(to.row(y0 + run.row) + x0 + begin, end - begin);
    }
    for (const Mask::Run& run : mask.runs) {
        if (run.row < top || run.row >= bottom) continue;
        const int begin = std::max<int>(run.begin, left), end = std::min<int>(run.end, right);
        if (begin >= end) continue;
        std::uint32_t* pixels = to.row(y0 + run.row) + x0;
        // Before the solid part, the solid part, after it: each clipped.
        const int solid0 = std::clamp<int>(run.solid_begin, begin, end),
                  solid1 = std::clamp<int>(run.solid_end, solid0, end);
        const std::uint8_t* shares = mask.shares.data();
        blend_span(pixels + begin, shares + run.before + (begin - run.begin), solid0 - begin, color);
        fill_span(pixels + solid0, solid1 - solid0, color);
        blend_span(pixels + solid1, shares + run.after + (solid1 - run.solid_end), end - solid1, color);
    }
    const Rect covered = intersection(Rect{mask.x0, mask.y0, mask.x1 - mask.x0, mask.y1 - mask.y0},
                                      Rect{left, top, right - left, bottom - top});
    if (covered.empty()) return {};
    return Rect{x0 + covered.x, y0 + covered.y, covered.width, covered.height};
}

struct StampKey {
    std::uint64_t radius_bits = 0;  // the radius in device pixels, as its bits
    int phase_x = 0, phase_y = 0;
    bool dotted = false;  // the dotted outline, else the disc
    friend bool operator==(const StampKey&, const StampKey&) = default;

    std::uint64_t hash() const {
        std::uint64_t h = radius_bits * 0x9e3779b97f4a7c15ull;
        h ^= static_cast<std::uint64_t>((phase_x * kStampPhases + phase_y) * 2 + (dotted ? 1 : 0)) + 1;
        h *= 0xbf58476d1ce4e5b9ull;
        return h ^ (h >> 31);
    }
};

}  // namespace

// Masks of the shapes stamped so far, for the current scale, in a table open to the
// next free slot (a lookup is one hash and, nearly always, one comparison). They outlive
// a change of target memory of the same scale (a backend's second buffer).
struct CairoPainter::Stamps {
    struct Slot {
        StampKey key;
        int mask = -1;  // index into masks; -1 when free
    };
    std::vector<Slot> slots = std::vector<Slot>(64);
    std::vector<Mask> masks;

    const Mask* find(const StampKey& key) const {
        const std::size_t m = slots.size() - 1;
        for (std::size_t i = key.hash() & m;; i = (i + 1) & m) {
            if (slots[i].mask < 0) return nullptr;
            if (slots[i].key == key) return &masks[static_cast<std::size_t>(slots[i].mask)];
        }
    }
    const Mask& add(const StampKey& key, Mask mask) {
        if ((masks.size() + 1) * 2 > slots.size()) {
            std::vector<Slot> old(slots.size() * 2);
            old.swap(slots);
            for (const Slot& s : old)
                if (s.mask >= 0) place(s);
        }
        masks.push_back(std::move(mask));
        place(Slot{key, static_cast<int>(masks.size() - 1)});
        return masks.back();
    }
    void place(const Slot& slot) {
        const std::size_t m = slots.size() - 1;
        std::size_t i = slot.key.hash() & m;
        while (slots[i].mask >= 0) i = (i + 1) & m;
        slots[i] = slot;
    }
    void drop() {
        masks.clear();
        slots.assign(64, Slot{});
        on_sink = false;
    }
    // The masks are a coverage sink's, not runs of their own.
    bool on_sink = false;
};

struct CairoPainter::Target {
#ifndef DIZIRAR8_NO_CAIRO
    // The surface over plain pixel memory, when the painter made it; empty when it draws
    // through a context the caller gave it.
    cairo_surface_t* own_surface = nullptr;
    cairo_t* cr = nullptr;
    // Where the shapes are laid instead, when that is a coverage sink.
    CoverageSink* sink = nullptr;
#endif
    // The same memory, to be written beside Cairo: asked of Cairo once, since its
    // structures are cold again after every wait.
    PixelPlane pixels;

#ifndef DIZIRAR8_NO_CAIRO
    ~Target() {
        if (cr != nullptr) cairo_destroy(cr);
        if (own_surface != nullptr) {
            cairo_surface_finish(own_surface);
            cairo_surface_destroy(own_surface);
        }
    }
#endif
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
    m_dirty.clear();
    m_direct = false;
    m_cairo_drew = false;
}

bool CairoPainter::retarget(void* pixels, int width, int height, int stride) {
    detach();
    // Masks a sink holds are of no use in memory.
    if (m_stamps->on_sink) m_stamps->drop();
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    auto target = std::make_unique<Target>();
#ifndef DIZIRAR8_NO_CAIRO
    target->own_surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                              CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(target->own_surface) != CAIRO_STATUS_SUCCESS) return false;
    target->cr = cairo_create(target->own_surface);
    if (cairo_status(target->cr) != CAIRO_STATUS_SUCCESS) return false;
#endif
    target->pixels = PixelPlane{static_cast<unsigned char*>(pixels), width, height, stride};
    attach(std::move(target), width, height);
    return true;
}

#ifndef DIZIRAR8_NO_CAIRO
bool CairoPainter::retarget(cairo_t* cr, int width, int height) {
    detach();
    if (cr == nullptr || width <= 0 || height <= 0 || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    auto target = std::make_unique<Target>();
    target->cr = cairo_reference(cr);
    if (m_stamps->on_sink) m_stamps->drop();
    attach(std::move(target), width, height);
    return true;
}

bool CairoPainter::retarget(CoverageSink& sink, int width, int height) {
    detach();
    if (width <= 0 || height <= 0) return false;
    auto target = std::make_unique<Target>();
    target->sink = &sink;
    attach(std::move(target), width, height);
    // What this sink holds is not known: everything is handed over again.
    forget_kept();
    m_stamps->on_sink = true;
    return true;
}
#endif

void CairoPainter::attach(std::unique_ptr<Target> target, int width, int height) {
    m_target = std::move(target);
#ifndef DIZIRAR8_NO_CAIRO
    // Cairo's finer sampling: it draws only what the painter does not lay down itself
    // (captions, the smallest dotted outlines, shapes on other targets), and its edges
    // then match those the painter works out.
    if (m_target->cr != nullptr) cairo_set_antialias(m_target->cr, CAIRO_ANTIALIAS_DEFAULT);
#endif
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
    if (m_fit.scale != old_scale) {
        const bool on_sink = m_stamps->on_sink;
        m_stamps->drop();
#ifndef DIZIRAR8_NO_CAIRO
        if (m_target != nullptr && m_target->sink != nullptr) forget_kept();
#endif
        m_stamps->on_sink = on_sink;
    }
}

bool CairoPainter::stamp(Stamp shape, double cx, double cy, double radius, Rgb color) {
#ifdef DIZIRAR8_NO_CAIRO
    CoverageSink* const sink = nullptr;
#else
    CoverageSink* const sink = m_target->sink;
#endif
    if ((!direct() && sink == nullptr) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const double s = m_fit.scale;
    const double reach = radius + s / 2.0 + kSoftEdge;
#ifdef DIZIRAR8_NO_CAIRO
    // Nothing else draws dotted outlines here: every size is stamped, and a disc too
    // large for a mask is drawn straight.
    if (!std::isfinite(reach) || (shape == Stamp::Disc && !(reach <= kLargestStampReach))) return false;
#else
    if (!(reach <= kLargestStampReach)) return false;
    // A dotted circle so small that its dots are bent is left to Cairo's paths.
    if (shape == Stamp::DottedRing && !(radius >= s && s / radius <= kDotArcStep)) return false;
#endif
    // The centre as a whole pixel and eighths of one.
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
    StampKey key{0, phase_x, phase_y, shape == Stamp::DottedRing};
    std::memcpy(&key.radius_bits, &radius, sizeof radius);
    const Mask* found = m_stamps->find(key);
    const double mx = half + static_cast<double>(phase_x) / kStampPhases;
    const double my = half + static_cast<double>(phase_y) / kStampPhases;
    if (found == nullptr) {
        Mask made;
        made.side = 2 * half + 1;
        made.coverage.resize(static_cast<std::size_t>(made.side) * static_cast<std::size_t>(made.side));
        if (shape == Stamp::Disc) {
            disc_mask(made.coverage.data(), made.side, mx, my, radius);
        } else {
            dotted_ring_mask(made.coverage.data(), made.side, mx, my, radius, s, kDotPeriod);
        }
        if (sink != nullptr) {
            keep_on(*sink, made, m_last_kept);
        } else {
            find_runs(made);
        }
        found = &m_stamps->add(key, std::move(made));
    }
#ifndef DIZIRAR8_NO_CAIRO
    if (sink != nullptr) {
        if (found->kept != 0) {
            lay_kept(found->kept, Rect{found->x0, found->y0, found->x1 - found->x0, found->y1 - found->y0},
                     static_cast<int>(whole_x) - half, static_cast<int>(whole_y) - half, color);
        }
        return true;
    }
#endif
    note(blend(plane(), *found, static_cast<int>(whole_x) - half, static_cast<int>(whole_y) - half, color));
    return true;
}

PixelPlane CairoPainter::plane() {
#ifndef DIZIRAR8_NO_CAIRO
    if (m_cairo_drew) {
        // What Cairo drew must be in memory before it is written beside.
        cairo_surface_flush(m_target->own_surface);
        m_cairo_drew = false;
    }
#endif
    m_direct = true;
    return m_target->pixels;
}

bool CairoPainter::direct() const {
#ifdef DIZIRAR8_NO_CAIRO
    return true;
#else
    return m_target->own_surface != nullptr && !m_paths_only;
#endif
}

#ifndef DIZIRAR8_NO_CAIRO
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

#endif

void CairoPainter::set_paths_only(bool paths_only) {
    m_paths_only = paths_only;
}

#ifndef DIZIRAR8_NO_CAIRO
void CairoPainter::set_colour(Rgb color) {
    cairo_set_source_rgb(cairo(), red_of(color) / 255.0, green_of(color) / 255.0, blue_of(color) / 255.0);
}
#endif

double CairoPainter::pen_width(const Pen& pen) const {
    return std::max<double>(pen.width, 1) * m_fit.scale;
}

#ifndef DIZIRAR8_NO_CAIRO

bool CairoPainter::set_pen(const Pen& pen) {
    cairo_t* const cr = cairo();
    set_colour(pen.color);
    cairo_set_line_width(cr, pen_width(pen));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return dotted(pen);
}
#endif

void CairoPainter::set_labels(std::span<const Label> labels, const LabelFont& font) {
    m_labels.clear();
    for (const Label& l : labels)
        m_labels.push_back({std::string(l.text), l.color, l.left_twips, l.top_twips, {}, 0.0, 0.0, 0.0});
    m_label_family = font.family;
    m_label_pixels = font.pixels;
    m_label_bold = font.bold;
}

void CairoPainter::set_text_rasteriser(TextRasteriser rasteriser) {
    m_text = std::move(rasteriser);
    for (OwnLabel& label : m_labels) label.mask_scale = 0.0;
}

void CairoPainter::load_label_font() const {
#ifndef DIZIRAR8_NO_CAIRO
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
#endif
}

void CairoPainter::draw(const DrawCall& call) {
    if (call.kind == DrawCall::Kind::Clear) m_background = call.pen.color;
    if (m_target == nullptr) return;
#ifndef DIZIRAR8_NO_CAIRO
    if (m_target->sink != nullptr) {
        lay_call(call);
        return;
    }
#endif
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
    // The whole image, bands beside the canvas included.
    if (direct()) {
        fill_area(plane(), Rect{0, 0, m_width, m_height}, color);
    } else {
#ifndef DIZIRAR8_NO_CAIRO
        set_colour(color);
        cairo_paint(cairo());
#endif
    }
    paint_labels();
    mark_all_dirty();
}

#ifdef DIZIRAR8_NO_CAIRO
void CairoPainter::paint_labels() {
    if (!m_text) return;
    const double s = m_fit.scale;
    const PixelPlane to = plane();
    for (OwnLabel& label : m_labels) {
        const double left = m_fit.canvas_left() + label.left_twips / kTwipsPerUnit * s;
        const double top = m_fit.canvas_top() + label.top_twips / kTwipsPerUnit * s;
        const double whole_left = std::floor(left), whole_top = std::floor(top);
        if (!std::isfinite(whole_left) || !std::isfinite(whole_top)) continue;
        // Made again only for another size or another place within a pixel.
        const double dx = left - whole_left, dy = top - whole_top;
        if (label.mask_scale != s || label.mask_dx != dx || label.mask_dy != dy) {
            label.mask = m_text(label.text, LabelFont{m_label_family, m_label_pixels, m_label_bold},
                                m_label_pixels * s, dx, dy);
            label.mask_scale = s;
            label.mask_dx = dx;
            label.mask_dy = dy;
        }
        const TextMask& mask = label.mask;
        if (mask.coverage.size() !=
            static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height))
            continue;
        const Rect area = intersection(Rect{static_cast<int>(whole_left) + mask.left,
                                            static_cast<int>(whole_top) + mask.top, mask.width, mask.height},
                                       Rect{0, 0, m_width, m_height});
        if (area.empty()) continue;
        for (int y = area.y; y < area.bottom(); ++y) {
            const std::uint8_t* row =
                mask.coverage.data() +
                static_cast<std::ptrdiff_t>(y - (static_cast<int>(whole_top) + mask.top)) * mask.width +
                (area.x - (static_cast<int>(whole_left) + mask.left));
            blend_span(to.row(y) + area.x, row, area.width, label.color);
        }
        note(area);
    }
}
#else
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
#endif

void CairoPainter::paint_line(const DrawCall& call) {
    const Pen& pen = call.pen;
    const double ax = m_fit.device_x(call.x1), ay = m_fit.device_y(call.y1);
    const double bx = m_fit.device_x(call.x2), by = m_fit.device_y(call.y2);
    if (direct() && !dotted(pen)) {
        note(draw_capsule(plane(), ax, ay, bx, by, pen_width(pen) / 2.0, pen.color));
        return;
    }
#ifdef DIZIRAR8_NO_CAIRO
    // Dots one logical pixel across, each a round spot where the paths make a square one:
    // no pass of the show draws a dotted line, only its outlines are.
    const double s = m_fit.scale, length = std::hypot(bx - ax, by - ay);
    if (!(length > 0.0) || !std::isfinite(length)) return;
    const double ux = (bx - ax) / length, uy = (by - ay) / length;
    for (double at = 0.0; at < length; at += kDotPeriod * s) {
        const double middle = std::min(at + s / 2.0, length);
        note(draw_disc(plane(), ax + ux * middle, ay + uy * middle, s / 2.0, pen.color));
    }
#else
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
#endif
}

void CairoPainter::paint_circle(const DrawCall& call) {
    const Pen& pen = call.pen;
    const std::optional<Rgb>& fill = call.fill;
    const double cx = m_fit.device_x(call.x1), cy = m_fit.device_y(call.y1);
    const double radius = std::fabs(static_cast<double>(call.r)) * m_fit.scale;
#ifdef DIZIRAR8_NO_CAIRO
    if (fill && !stamp(Stamp::Disc, cx, cy, radius, *fill)) note(draw_disc(plane(), cx, cy, radius, *fill));
    if (dotted(pen)) {
        stamp(Stamp::DottedRing, cx, cy, radius, pen.color);
    } else {
        note(draw_ring(plane(), cx, cy, radius, pen_width(pen) / 2.0, pen.color));
    }
#else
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
#endif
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
#ifndef DIZIRAR8_NO_CAIRO
    cairo_t* const cr = cairo();
    set_colour(call.pen.color);
    cairo_rectangle(cr, left, top, side, side);
    cairo_fill(cr);
    drawn_by_cairo(left - kSoftEdge, top - kSoftEdge, left + side + kSoftEdge, top + side + kSoftEdge);
#endif
}

void CairoPainter::flush() {
#ifndef DIZIRAR8_NO_CAIRO
    // Pixels written beside Cairo are in memory already; Cairo is told of them only when
    // it draws again (see cairo()), and a picture read from memory needs nothing of it.
    if (m_target == nullptr || !m_cairo_drew) return;
    cairo_surface_flush(cairo_get_target(m_target->cr));
    m_cairo_drew = false;
#endif
}

Rect CairoPainter::widen_dirty(double x0, double y0, double x1, double y1) {
    // Clamp in floating point first: far-off or huge shapes must not overflow an int.
    const auto clamp_x = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_width))); };
    const auto clamp_y = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_height))); };
    if (!(x0 <= x1 && y0 <= y1)) return {};  // also rejects NaN
    const int left = clamp_x(std::floor(x0)), top = clamp_y(std::floor(y0));
    const Rect area{left, top, clamp_x(std::ceil(x1)) - left, clamp_y(std::ceil(y1)) - top};
    note(area);
    return area;
}

void CairoPainter::note(const Rect& area) {
    if (area.empty()) return;
    // Areas that overlap or touch become one; the others stay apart, so that a push
    // carries what changed rather than the box around it all.
    Rect grown = area;
    for (std::size_t i = 0; i < m_dirty.size();) {
        const Rect& d = m_dirty[i];
        const bool meet =
            d.x <= grown.right() && grown.x <= d.right() && d.y <= grown.bottom() && grown.y <= d.bottom();
        if (meet) {
            grown = bounding_box(grown, d);
            m_dirty[i] = m_dirty.back();
            m_dirty.pop_back();
            i = 0;  // the larger area may meet ones passed already
        } else {
            ++i;
        }
    }
    if (m_dirty.size() >= kMostDirtyAreas) {
        // Too many apart: the two whose joint box adds least are joined.
        std::size_t best = 0;
        long long least = -1;
        for (std::size_t i = 0; i < m_dirty.size(); ++i) {
            const Rect joined = bounding_box(grown, m_dirty[i]);
            const long long added = static_cast<long long>(joined.width) * joined.height -
                                    static_cast<long long>(m_dirty[i].width) * m_dirty[i].height;
            if (least < 0 || added < least) least = added, best = i;
        }
        const Rect joined = bounding_box(grown, m_dirty[best]);
        m_dirty[best] = m_dirty.back();
        m_dirty.pop_back();
        note(joined);
        return;
    }
    m_dirty.push_back(grown);
}

void CairoPainter::mark_all_dirty() {
    m_dirty.assign(1, Rect{0, 0, m_width, m_height});
    if (m_width <= 0 || m_height <= 0) m_dirty.clear();
}

Rect CairoPainter::take_dirty() {
    Rect box;
    for (const Rect& r : m_dirty) box = bounding_box(box, r);
    m_dirty.clear();
    return box;
}

void CairoPainter::take_dirty_areas(std::vector<Rect>& into) {
    into.insert(into.end(), m_dirty.begin(), m_dirty.end());
    m_dirty.clear();
}

#ifndef DIZIRAR8_NO_CAIRO
// --- On a coverage sink -------------------------------------------------------------

namespace {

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

}  // namespace

void CairoPainter::forget_kept() {
    m_target->sink->forget();
    m_last_kept = 0;
    for (OwnLabel& label : m_labels) label.kept = 0;
}

void CairoPainter::lay_kept(std::uint32_t id, const Rect& box, int x, int y, Rgb color) {
    const Rect at =
        intersection(Rect{x + box.x, y + box.y, box.width, box.height}, Rect{0, 0, m_width, m_height});
    if (at.empty()) return;
    m_target->sink->lay_kept(id, Rect{at.x - x, at.y - y, at.width, at.height}, x, y, color);
    note(at);
}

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
        const double left = m_fit.canvas_left() + label.left_twips / kTwipsPerUnit * s;
        const double top = m_fit.canvas_top() + label.top_twips / kTwipsPerUnit * s;
        const double whole_left = std::floor(left), whole_top = std::floor(top);
        if (!std::isfinite(whole_left) || !std::isfinite(whole_top)) continue;
        // Made and handed over once for a size and a place within a pixel.
        const double dx = left - whole_left, dy = top - whole_top;
        if (label.kept == 0 || label.mask_scale != s || label.mask_dx != dx || label.mask_dy != dy) {
            label.mask =
                cairo_text_mask(label.text, m_label_family, m_label_bold, m_label_pixels * s, dx, dy);
            label.mask_scale = s;
            label.mask_dx = dx;
            label.mask_dy = dy;
            label.kept = 0;
            if (label.mask.width <= 0) continue;
            label.kept = ++m_last_kept;
            m_target->sink->keep(label.kept, label.mask.coverage.data(), label.mask.width, label.mask.height);
            std::vector<std::uint8_t>().swap(label.mask.coverage);
        }
        lay_kept(label.kept, Rect{0, 0, label.mask.width, label.mask.height},
                 static_cast<int>(whole_left) + label.mask.left, static_cast<int>(whole_top) + label.mask.top,
                 label.color);
    }
}
#endif

}  // namespace dizirar8
