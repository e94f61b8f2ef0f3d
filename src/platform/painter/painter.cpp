// The show's primitives rasterised, anti-aliased, through the canvas fit: what every
// build of the painter shares. What draws through Cairo is in painter_cairo.cpp; the
// page's build, with no Cairo, has painter_pixels.cpp in its place.
#include "platform/painter/painter.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>

#include "platform/painter/coverage.h"
#include "platform/painter/painter_parts.h"

namespace dizirar8 {

namespace {

// Most circles are small, of a handful of sizes, and drawn over and over. On pixel
// memory each disc and each dotted outline is made once into a mask for each eighth-pixel position of its
// centre, and stamped in its colour from then on: a fraction of the cost of filling its dots anew, and no
// visible difference (the centre moves by 1/16 pixel at most).
constexpr int kStampPhases = 8;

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
struct Painter::Stamps {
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

Painter::Painter() : m_stamps(std::make_unique<Stamps>()) {}

Painter::~Painter() = default;

bool Painter::attached() const {
    return m_target != nullptr;
}

void Painter::detach() {
    m_target.reset();
    m_width = 0;
    m_height = 0;
    m_dirty.clear();
    m_direct = false;
    m_cairo_drew = false;
}

bool Painter::retarget(void* pixels, int width, int height, int stride) {
    detach();
    // Masks a sink holds are of no use in memory.
    if (m_stamps->on_sink) m_stamps->drop();
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    auto target = memory_target(PixelPlane{static_cast<unsigned char*>(pixels), width, height, stride});
    if (target == nullptr) return false;
    attach(std::move(target), width, height);
    return true;
}

void Painter::drop_stamps_of_sink() {
    if (m_stamps->on_sink) m_stamps->drop();
}

void Painter::keep_stamps_on_sink() {
    // The masks made so far are of no use on a new sink, whatever their scale: those
    // made for memory have no number there, and a sink's numbers are forgotten.
    m_stamps->drop();
    m_stamps->on_sink = true;
}

void Painter::attach(TargetPtr target, int width, int height) {
    m_target = std::move(target);
    m_width = width;
    m_height = height;
    set_corners(m_corners[0], m_corners[1], m_corners[2], m_corners[3]);
}

void Painter::set_corners(double x0, double y0, double x1, double y1) {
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
        if (m_target != nullptr && sink() != nullptr) forget_kept();
        m_stamps->on_sink = on_sink;
    }
}
bool Painter::stamp(Stamp shape, double cx, double cy, double radius, Rgb color) {
    CoverageSink* const sink = this->sink();
    if ((!direct() && sink == nullptr) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    const double s = m_fit.scale;
    const double reach = radius + s / 2.0 + kSoftEdge;
    if (!stamp_fits(shape, radius, reach)) return false;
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
    if (sink != nullptr) {
        if (found->kept != 0) {
            lay_kept(found->kept, Rect{found->x0, found->y0, found->x1 - found->x0, found->y1 - found->y0},
                     static_cast<int>(whole_x) - half, static_cast<int>(whole_y) - half, color);
        }
        return true;
    }
    note(blend(plane(), *found, static_cast<int>(whole_x) - half, static_cast<int>(whole_y) - half, color));
    return true;
}

void Painter::set_paths_only(bool paths_only) {
    m_paths_only = paths_only;
}

double Painter::pen_width(const Pen& pen) const {
    return std::max<double>(pen.width, 1) * m_fit.scale;
}

void Painter::set_labels(std::span<const Label> labels, const LabelFont& font) {
    m_labels.clear();
    for (const Label& l : labels)
        m_labels.push_back({std::string(l.text), l.color, l.left_twips, l.top_twips, {}, 0.0, 0.0, 0.0});
    m_label_family = font.family;
    m_label_pixels = font.pixels;
    m_label_bold = font.bold;
}

void Painter::set_text_rasteriser(TextRasteriser rasteriser) {
    m_text = std::move(rasteriser);
    for (OwnLabel& label : m_labels) label.mask_scale = 0.0;
}

std::optional<Painter::LabelSpot> Painter::label_spot(OwnLabel& label) {
    const double s = m_fit.scale;
    const double left = m_fit.canvas_left() + label.left_twips / kTwipsPerUnit * s;
    const double top = m_fit.canvas_top() + label.top_twips / kTwipsPerUnit * s;
    const double whole_left = std::floor(left), whole_top = std::floor(top);
    if (!std::isfinite(whole_left) || !std::isfinite(whole_top)) return std::nullopt;
    LabelSpot spot{static_cast<int>(whole_left), static_cast<int>(whole_top), left - whole_left,
                   top - whole_top};
    spot.remake = label.mask_scale != s || label.mask_dx != spot.dx || label.mask_dy != spot.dy;
    label.mask_scale = s;
    label.mask_dx = spot.dx;
    label.mask_dy = spot.dy;
    return spot;
}

TextOrder Painter::label_order(const OwnLabel& label, const LabelSpot& spot) const {
    return TextOrder{label.text, LabelFont{m_label_family, m_label_pixels, m_label_bold},
                     m_label_pixels * m_fit.scale, spot.dx, spot.dy};
}

std::vector<std::optional<Painter::LabelSpot>> Painter::place_labels(bool unkept_too,
                                                                     std::vector<OwnLabel*>& remade) {
    std::vector<std::optional<LabelSpot>> spots;
    std::vector<TextOrder> orders;
    remade.clear();
    for (OwnLabel& label : m_labels) {
        const std::optional<LabelSpot> spot = label_spot(label);
        spots.push_back(spot);
        if (!spot || !(spot->remake || (unkept_too && label.kept == 0))) continue;
        orders.push_back(label_order(label, *spot));
        remade.push_back(&label);
    }
    if (orders.empty()) return spots;
    std::vector<TextMask> made = label_masks(orders);
    for (std::size_t i = 0; i < remade.size(); ++i)
        remade[i]->mask = i < made.size() ? std::move(made[i]) : TextMask{};
    return spots;
}

void Painter::draw(const DrawCall& call) {
    if (call.kind == DrawCall::Kind::Clear) m_background = call.pen.color;
    if (m_target == nullptr) return;
    if (sink() != nullptr) {
        lay_call(call);
        return;
    }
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

void Painter::paint_line(const DrawCall& call) {
    const Pen& pen = call.pen;
    const double ax = m_fit.device_x(call.x1), ay = m_fit.device_y(call.y1);
    const double bx = m_fit.device_x(call.x2), by = m_fit.device_y(call.y2);
    if (direct() && !dotted(pen)) {
        note(draw_capsule(plane(), ax, ay, bx, by, pen_width(pen) / 2.0, pen.color));
        return;
    }
    paint_other_line(pen, ax, ay, bx, by);
}

Rect Painter::widen_dirty(double x0, double y0, double x1, double y1) {
    // Clamp in floating point first: far-off or huge shapes must not overflow an int.
    const auto clamp_x = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_width))); };
    const auto clamp_y = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_height))); };
    if (!(x0 <= x1 && y0 <= y1)) return {};  // also rejects NaN
    const int left = clamp_x(std::floor(x0)), top = clamp_y(std::floor(y0));
    const Rect area{left, top, clamp_x(std::ceil(x1)) - left, clamp_y(std::ceil(y1)) - top};
    note(area);
    return area;
}

void Painter::note(const Rect& area) {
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

void Painter::mark_all_dirty() {
    m_dirty.assign(1, Rect{0, 0, m_width, m_height});
    if (m_width <= 0 || m_height <= 0) m_dirty.clear();
}

Rect Painter::take_dirty() {
    Rect box;
    for (const Rect& r : m_dirty) box = bounding_box(box, r);
    m_dirty.clear();
    return box;
}

void Painter::take_dirty_areas(std::vector<Rect>& into) {
    into.insert(into.end(), m_dirty.begin(), m_dirty.end());
    m_dirty.clear();
}

void Painter::forget_kept() {
    sink()->forget();
    m_last_kept = 0;
    for (OwnLabel& label : m_labels) label.kept = 0;
}

void Painter::lay_kept(std::uint32_t id, const Rect& box, int x, int y, Rgb color) {
    const Rect at =
        intersection(Rect{x + box.x, y + box.y, box.width, box.height}, Rect{0, 0, m_width, m_height});
    if (at.empty()) return;
    sink()->lay_kept(id, Rect{at.x - x, at.y - y, at.width, at.height}, x, y, color);
    note(at);
}

}  // namespace dizirar8
