// Anti-aliased solid shapes straight onto pixel memory.
//
// A pixel's coverage is the share of its square inside the shape. Near an edge the
// edge is taken as straight across the pixel, and the share of a unit square on one
// side of a straight line has a closed form; a stroke's share is that of the band
// between its two edges. Each row is walked only where the shape can reach it, and
// the part of a row that the shape covers whole is filled without any sums.
#include "platform/painter/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dizirar8 {

namespace {

// Half the diagonal of a pixel: a pixel whose centre is farther than this outside a
// shape has none of it, and one whose centre is this far inside is covered whole.
constexpr double kReach = 0.7072;

// The share of the unit square about the origin on the side n·q <= t of a line with
// unit normal n, where a <= b are |n|'s two components.
double half_plane(double t, double a, double b) {
    const double u = t + 0.5 * (a + b);
    if (u <= 0.0) return 0.0;
    if (u >= a + b) return 1.0;
    if (a < 1e-9) return u;  // an edge along the pixel grid
    if (u < a) return u * u / (2.0 * a * b);
    if (u <= b) return (u - 0.5 * a) / b;
    const double v = a + b - u;
    return 1.0 - v * v / (2.0 * a * b);
}

struct Normal {
    double a = 0.0, b = 1.0;  // |n|'s components, smaller first

    static Normal of(double nx, double ny) {
        const double x = std::fabs(nx), y = std::fabs(ny);
        return x < y ? Normal{x, y} : Normal{y, x};
    }
    // The direction of (dx, dy), `length` long.
    static Normal radial(double dx, double dy, double length) {
        if (!(length > 1e-12)) return {};
        return of(dx / length, dy / length);
    }
    // The share of the band inner <= n·q <= outer, as distances from the pixel centre.
    double band(double outer, double inner) const {
        return half_plane(outer, a, b) - half_plane(inner, a, b);
    }
};

// half_plane for one normal used across many pixels (a stroke's straight part), its
// divisions made once.
struct Edge {
    double a, b, sum, half_sum, half_a, over_2ab, over_b;

    explicit Edge(const Normal& n)
        : a(n.a),
          b(n.b),
          sum(n.a + n.b),
          half_sum(0.5 * (n.a + n.b)),
          half_a(0.5 * n.a),
          over_2ab(n.a < 1e-9 ? 0.0 : 1.0 / (2.0 * n.a * n.b)),
          over_b(1.0 / n.b) {}

    double share(double t) const {
        const double u = t + half_sum;
        if (u <= 0.0) return 0.0;
        if (u >= sum) return 1.0;
        if (a < 1e-9) return u;
        if (u < a) return u * u * over_2ab;
        if (u <= b) return (u - half_a) * over_b;
        const double v = sum - u;
        return 1.0 - v * v * over_2ab;
    }
};

// A row's pixel centres that may be covered: up to two runs, and within them one run
// covered whole.
struct RowPlan {
    double lo[2], hi[2];
    int runs = 0;
    double full_lo = 1.0, full_hi = 0.0;  // empty unless full_lo <= full_hi

    void add(double l, double h) {
        if (l <= h) {
            lo[runs] = l;
            hi[runs] = h;
            ++runs;
        }
    }
};

std::uint32_t to_byte(double coverage) {
    return static_cast<std::uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255.0 + 0.5);
}

// Where a shape's coverage goes: laid over pixels in a colour, or kept as a mask.
struct ColourWriter {
    const PixelPlane& to;
    Rgb color;

    int width() const { return to.width; }
    int height() const { return to.height; }
    void fill(int y, int x0, int x1) const { fill_span(to.row(y) + x0, x1 - x0 + 1, color); }
    void put(int y, int x, const std::uint8_t* coverage, int count) const {
        blend_span(to.row(y) + x, coverage, count, color);
    }
    void ask_for(int y, int x0, int x1) const { dizirar8::ask_for(to.row(y) + x0, x1 - x0 + 1); }
};

struct MaskWriter {
    const CoveragePlane& to;

    int width() const { return to.width; }
    int height() const { return to.height; }
    void fill(int y, int x0, int x1) const {
        std::fill(to.row(y) + x0, to.row(y) + x1 + 1, std::uint8_t{255});
    }
    void put(int y, int x, const std::uint8_t* coverage, int count) const {
        std::copy(coverage, coverage + count, to.row(y) + x);
    }
    void ask_for(int, int, int) const {}  // a mask being made is in the cache
};

// std::floor and std::ceil of values within the int range (or their clamp), inline:
// without SSE4.1 the library's are calls, and each row needs several.
double whole_below(double v) {
    if (!(v > -1e9 && v < 1e9)) return v < 0 ? -1e9 : 1e9;  // NaN too
    const double t = static_cast<double>(static_cast<long long>(v));
    return t > v ? t - 1.0 : t;
}
double whole_above(double v) {
    return -whole_below(-v);
}

// The most pixel shares worked out before they are laid down.
constexpr int kMostShares = 256;

// Rows planned ahead of painting them, and their pixels asked of memory meanwhile.
constexpr int kRowsAhead = 16;

// Walks the rows from `top` to `bottom` (device y, not clipped), asking `plan` for each
// row's runs (given the row's centre) and `cover` for each pixel's share (given its
// centre), and hands the shares to `out`.
template <class Plan, class Cover, class Writer>
Rect paint_rows(const Writer& out, double top, double bottom, Plan plan, Cover cover) {
    if (!(top <= bottom)) return {};  // also NaN
    const int y0 = static_cast<int>(std::max(0.0, std::floor(top)));
    const int y1 = static_cast<int>(std::min(static_cast<double>(out.height() - 1), std::floor(bottom)));
    const double last_x = out.width() - 1;
    int left = out.width(), right = -1, first = -1, last = -1;
    // Pixel x has its centre at x + 0.5.
    const auto first_of = [](double at) { return whole_above(at - 0.5); };
    const auto last_of = [](double at) { return whole_below(at - 0.5); };
    // A row's runs as whole pixels, clipped to the plane (x0 > x1 when empty), and its
    // pixels covered whole (full0 > full1 when none).
    struct Row {
        int x0[2], x1[2];
        int runs = 0;
        int full0 = 1, full1 = 0;
    };
    Row rows[kRowsAhead];
    for (int batch = y0; batch <= y1; batch += kRowsAhead) {
        const int count = std::min(kRowsAhead, y1 - batch + 1);
        for (int i = 0; i < count; ++i) {
            const int y = batch + i;
            RowPlan p;
            plan(y + 0.5, p);
            Row& r = rows[i];
            r.runs = p.runs;
            r.full0 = 1, r.full1 = 0;
            if (p.full_lo <= p.full_hi) {
                const double f0 = std::max(0.0, first_of(p.full_lo)),
                             f1 = std::min(last_x, last_of(p.full_hi));
                if (f0 <= f1) r.full0 = static_cast<int>(f0), r.full1 = static_cast<int>(f1);
            }
            for (int k = 0; k < p.runs; ++k) {
                const double from = std::max(0.0, first_of(p.lo[k])),
                             to_x = std::min(last_x, last_of(p.hi[k]));
                r.x0[k] = from <= to_x ? static_cast<int>(from) : 1;
                r.x1[k] = from <= to_x ? static_cast<int>(to_x) : 0;
                out.ask_for(y, r.x0[k], r.x1[k]);
            }
        }
        for (int i = 0; i < count; ++i) {
            const int y = batch + i;
            const double yc = y + 0.5;
            const Row& r = rows[i];
            bool touched = false;
            // The whole pixels, an empty range when there are none.
            const int whole0 = r.full0, whole1 = r.full1;
            const bool has_full = whole0 <= whole1;
            const auto whole = [whole0, whole1](int x) { return x >= whole0 && x <= whole1; };
            for (int k = 0; k < r.runs; ++k) {
                const int x0 = r.x0[k], x1 = r.x1[k];
                if (x0 > x1) continue;
                touched = true;
                left = std::min(left, x0);
                right = std::max(right, x1);
                // The shares of the pixels before the whole ones and after them are worked
                // out into `shares` and laid down together, in whole fours where the whole
                // ones leave room (a share of 255 blends to the colour itself), so that the
                // vector loop takes them without a pixel-by-pixel tail.
                int x = x0;
                bool filled = false;  // the whole ones are done: the rest is shares
                while (x <= x1) {
                    if (!filled && whole(x)) {
                        int end = std::min(x1, whole1);
                        const int after = x1 - end;
                        end -= std::min(after > 0 ? (4 - after % 4) % 4 : 0, end - x);
                        out.fill(y, x, end);
                        x = end + 1;
                        filled = true;
                        continue;
                    }
                    int end = x1;
                    if (!filled && has_full && whole0 > x) end = std::min(x1, whole0 - 1);
                    end = std::min(end, x + kMostShares - 5);
                    while ((end - x + 1) % 4 != 0 && end < x1 && whole(end + 1)) ++end;
                    std::uint8_t shares[kMostShares];
                    for (int j = x; j <= end; ++j)
                        shares[j - x] = whole(j) ? std::uint8_t{255}
                                                 : static_cast<std::uint8_t>(to_byte(cover(j + 0.5, yc)));
                    out.put(y, x, shares, end - x + 1);
                    x = end + 1;
                }
            }
            if (touched) {
                if (first < 0) first = y;
                last = y;
            }
        }
    }
    if (first < 0) return {};
    return Rect{left, first, right - left + 1, last - first + 1};
}

// The centres on the row at height yc within `radius` of (cx, cy).
bool chord(double cx, double cy, double radius, double yc, double& lo, double& hi) {
    const double dy = yc - cy;
    if (!(radius > 0.0) || std::fabs(dy) >= radius) return false;
    const double w = std::sqrt(radius * radius - dy * dy);
    lo = cx - w;
    hi = cx + w;
    return true;
}

}  // namespace

void fill_span(std::uint32_t* pixels, int count, Rgb color) {
    const std::uint32_t solid = opaque(color);
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(solid));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), four);
#endif
    for (; i < count; ++i) pixels[i] = solid;
}

void blend_span(std::uint32_t* pixels, const std::uint8_t* coverage, int count, Rgb color) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, their channels widened to 16 bits: every sum fits
    // (over·a + under·(255 − a) + 128 <= 255·255 + 128).
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i over = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque(color))), zero);
    const auto mix = [&](__m128i under, __m128i a) {
        const __m128i t = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(over, a), _mm_mullo_epi16(under, _mm_sub_epi16(full, a))), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= count; i += 4) {
        std::uint32_t four;
        std::memcpy(&four, coverage + i, 4);
        __m128i a = _mm_cvtsi32_si128(static_cast<int>(four));
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a);  // each pixel's share in all four of its bytes
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i low = mix(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i high = mix(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                         _mm_or_si128(_mm_packus_epi16(low, high), top));
    }
#endif
    for (; i < count; ++i) pixels[i] = mix_pixel(pixels[i], color, coverage[i]);
}

namespace {

template <class Writer>
Rect capsule_rows(const Writer& out, double ax, double ay, double bx, double by, double half_width) {
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by) ||
        !(half_width > 0.0)) {
        return {};
    }
    const double dx = bx - ax, dy = by - ay, length = std::hypot(dx, dy);
    const double h = half_width;
    const double ux = length > 0.0 ? dx / length : 1.0, uy = length > 0.0 ? dy / length : 0.0;
    const double nx = -uy, ny = ux;
    const Normal across = Normal::of(nx, ny);
    const bool straight = length > 0.0;
    constexpr double kFlat = 1e-12;  // a direction this close to an axis counts as on it
    const double inv_nx = std::fabs(nx) > kFlat ? 1.0 / nx : 0.0,
                 inv_ux = std::fabs(ux) > kFlat ? 1.0 / ux : 0.0;
    // The centres on the row within `radius` of the segment: the capsule is convex, so
    // the hull of its two end discs and its straight part. The straight part's bounds
    // across and along the segment are lines in x on each row.
    const auto interval = [&](double yc, double radius, double across_c, double along_c, double& lo,
                              double& hi) {
        constexpr double kNone = std::numeric_limits<double>::infinity();
        lo = kNone;
        hi = -kNone;
        if (!(radius > 0.0)) return;
        double l, r;
        if (chord(ax, ay, radius, yc, l, r)) lo = std::min(lo, l), hi = std::max(hi, r);
        if (chord(bx, by, radius, yc, l, r)) lo = std::min(lo, l), hi = std::max(hi, r);
        if (!straight) return;
        l = -kNone;
        r = kNone;
        if (inv_nx != 0.0) {
            double p = ax + (-radius - across_c) * inv_nx, q = ax + (radius - across_c) * inv_nx;
            if (p > q) std::swap(p, q);
            l = p;
            r = q;
        } else if (std::fabs(across_c) > radius) {
            return;
        }
        if (inv_ux != 0.0) {
            double p = ax - along_c * inv_ux, q = ax + (length - along_c) * inv_ux;
            if (p > q) std::swap(p, q);
            l = std::max(l, p);
            r = std::min(r, q);
        } else if (along_c < 0.0 || along_c > length) {
            return;
        }
        if (l <= r) lo = std::min(lo, l), hi = std::max(hi, r);
    };
    const auto plan = [&](double yc, RowPlan& row) {
        const double across_c = ny * (yc - ay), along_c = uy * (yc - ay);
        double lo, hi;
        interval(yc, h + kReach, across_c, along_c, lo, hi);
        row.add(lo, hi);
        interval(yc, h - kReach, across_c, along_c, row.full_lo, row.full_hi);
    };
    // A pen wider than a pixel has only one of its edges in a pixel.
    const bool wide = h >= kReach;
    const Edge edge(across);
    const auto cover = [&](double px, double py) {
        const double qx = px - ax, qy = py - ay;
        const double along = qx * ux + qy * uy;
        if (along >= 0.0 && along <= length) {
            const double off = qx * nx + qy * ny;
            return wide ? edge.share(h - std::fabs(off)) : edge.share(h - off) - edge.share(-h - off);
        }
        const double ex = along < 0.0 ? ax : bx, ey = along < 0.0 ? ay : by;
        const double rx = px - ex, ry = py - ey, rho = std::sqrt(rx * rx + ry * ry);
        const Normal n = Normal::radial(rx, ry, rho);
        return wide ? half_plane(h - rho, n.a, n.b) : n.band(h - rho, -h - rho);
    };
    return paint_rows(out, std::min(ay, by) - h - kReach, std::max(ay, by) + h + kReach, plan, cover);
}

}  // namespace

Rect draw_capsule(const PixelPlane& to, double ax, double ay, double bx, double by, double half_width,
                  Rgb color) {
    return capsule_rows(ColourWriter{to, color}, ax, ay, bx, by, half_width);
}

Rect capsule_mask(const CoveragePlane& to, double ax, double ay, double bx, double by, double half_width) {
    return capsule_rows(MaskWriter{to}, ax, ay, bx, by, half_width);
}

namespace {

template <class Writer>
Rect disc_rows(const Writer& out, double cx, double cy, double radius) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(radius > 0.0) || !std::isfinite(radius)) return {};
    const auto plan = [&](double yc, RowPlan& row) {
        double lo, hi;
        if (chord(cx, cy, radius + kReach, yc, lo, hi)) row.add(lo, hi);
        chord(cx, cy, radius - kReach, yc, row.full_lo, row.full_hi);
    };
    const auto cover = [&](double px, double py) {
        const double rx = px - cx, ry = py - cy, rho = std::sqrt(rx * rx + ry * ry);
        const Normal n = Normal::radial(rx, ry, rho);
        // A disc wider than a pixel has only its near edge in one.
        return radius > kReach ? half_plane(radius - rho, n.a, n.b) : n.band(radius - rho, -radius - rho);
    };
    return paint_rows(out, cy - radius - kReach, cy + radius + kReach, plan, cover);
}

}  // namespace

Rect draw_disc(const PixelPlane& to, double cx, double cy, double radius, Rgb color) {
    return disc_rows(ColourWriter{to, color}, cx, cy, radius);
}

void disc_mask(std::uint8_t* mask, int side, double cx, double cy, double radius) {
    disc_mask(CoveragePlane{mask, side, side, side}, cx, cy, radius);
}

Rect disc_mask(const CoveragePlane& to, double cx, double cy, double radius) {
    return disc_rows(MaskWriter{to}, cx, cy, radius);
}

void dotted_ring_mask(std::uint8_t* mask, int side, double cx, double cy, double radius, double dot,
                      double period) {
    dotted_ring_mask(CoveragePlane{mask, side, side, side}, cx, cy, radius, dot, period);
}

Rect dotted_ring_mask(const CoveragePlane& to, double cx, double cy, double radius, double dot,
                      double period) {
    Rect touched;
    if (!(radius >= dot) || !(dot > 0.0) || !(period > 1.0) || !std::isfinite(radius)) return touched;
    const double outer = radius + dot / 2.0, inner = radius - dot / 2.0;
    const double around = 2.0 * std::numbers::pi * radius;
    // Each dot is worked out only about its own few pixels, as the share of the band
    // between its two chords (both square to the ray through its middle) times the share
    // of the wedge between its end rays. The product is exact where one of them is 0 or
    // 1 and off by little in the pixels at the dot's corners. The end rays are all but
    // parallel across a dot, so the wedge's share is that of a band: what lies past the
    // first ray and before the second, less the whole pixel.
    for (double at = 0.0; at < around; at += period * dot) {
        const double a0 = at / radius, a1 = std::min(at + dot, around) / radius;
        const double s0 = std::sin(a0), c0 = std::cos(a0), s1 = std::sin(a1), c1 = std::cos(a1);
        const double sm = std::sin((a0 + a1) / 2.0), cm = std::cos((a0 + a1) / 2.0);
        const Normal n0 = Normal::of(s0, c0), n1 = Normal::of(s1, c1), across = Normal::of(cm, sm);
        // The chords' distances from the centre.
        const double chord = std::cos((a1 - a0) / 2.0), far = outer * chord, near = inner * chord;
        // The box of the dot's corners, and the reach of an edge into the pixels beside it.
        const double x_lo = std::min({outer * c0, outer * c1, inner * c0, inner * c1}) - kReach;
        const double x_hi = std::max({outer * c0, outer * c1, inner * c0, inner * c1}) + kReach;
        const double y_lo = std::min({outer * s0, outer * s1, inner * s0, inner * s1}) - kReach;
        const double y_hi = std::max({outer * s0, outer * s1, inner * s0, inner * s1}) + kReach;
        // Pixel x has its centre at x + 0.5.
        const int x0 = std::max(0, static_cast<int>(whole_above(cx + x_lo - 0.5)));
        const int x1 = std::min(to.width - 1, static_cast<int>(whole_below(cx + x_hi - 0.5)));
        const int y0 = std::max(0, static_cast<int>(whole_above(cy + y_lo - 0.5)));
        const int y1 = std::min(to.height - 1, static_cast<int>(whole_below(cy + y_hi - 0.5)));
        if (x0 <= x1 && y0 <= y1) touched = bounding_box(touched, Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1});
        for (int y = y0; y <= y1; ++y) {
            std::uint8_t* row = to.row(y);
            const double ry = y + 0.5 - cy;
            for (int x = x0; x <= x1; ++x) {
                const double rx = x + 0.5 - cx;
                const double out = rx * cm + ry * sm;  // how far out along the middle ray
                const double band = across.band(far - out, near - out);
                if (band <= 0.0) continue;
                // Signed distances past the first ray and before the second.
                const double past = ry * c0 - rx * s0, before = rx * s1 - ry * c1;
                const double wedge = half_plane(past, n0.a, n0.b) + half_plane(before, n1.a, n1.b) - 1.0;
                if (wedge <= 0.0) continue;
                // Dots lie apart, so a pixel that two of them reach holds the sum.
                row[x] =
                    static_cast<std::uint8_t>(std::min<std::uint32_t>(255, row[x] + to_byte(band * wedge)));
            }
        }
    }
    return touched;
}

namespace {

template <class Writer>
Rect ring_rows(const Writer& out, double cx, double cy, double radius, double half_width) {
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(radius >= 0.0) || !std::isfinite(radius) ||
        !(half_width > 0.0)) {
        return {};
    }
    const double outer = radius + half_width, inner = radius - half_width;
    const auto plan = [&](double yc, RowPlan& row) {
        double lo, hi;
        if (!chord(cx, cy, outer + kReach, yc, lo, hi)) return;
        double hole_lo, hole_hi;
        if (chord(cx, cy, inner - kReach, yc, hole_lo, hole_hi)) {
            row.add(lo, hole_lo);
            row.add(hole_hi, hi);
        } else {
            row.add(lo, hi);
        }
    };
    const auto cover = [&](double px, double py) {
        const double rx = px - cx, ry = py - cy, rho = std::sqrt(rx * rx + ry * ry);
        return Normal::radial(rx, ry, rho).band(outer - rho, inner - rho);
    };
    return paint_rows(out, cy - outer - kReach, cy + outer + kReach, plan, cover);
}

template <class Writer>
Rect box_rows(const Writer& out, double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !(x0 < x1) ||
        !(y0 < y1)) {
        return {};
    }
    const auto plan = [&](double, RowPlan& row) {
        row.add(x0 - 0.5, x1 + 0.5);
        row.full_lo = x0 + 0.5;
        row.full_hi = x1 - 0.5;
    };
    const auto overlap = [](double c, double lo, double hi) {
        return std::clamp(std::min(c + 0.5, hi) - std::max(c - 0.5, lo), 0.0, 1.0);
    };
    const auto cover = [&](double px, double py) { return overlap(px, x0, x1) * overlap(py, y0, y1); };
    // Rows the box only partly covers take the per-pixel path throughout.
    const auto plan_rows = [&](double yc, RowPlan& row) {
        plan(yc, row);
        if (overlap(yc, y0, y1) < 1.0) row.full_lo = 1.0, row.full_hi = 0.0;
    };
    return paint_rows(out, y0, y1 - 1e-9, plan_rows, cover);
}

}  // namespace

Rect draw_ring(const PixelPlane& to, double cx, double cy, double radius, double half_width, Rgb color) {
    return ring_rows(ColourWriter{to, color}, cx, cy, radius, half_width);
}

Rect ring_mask(const CoveragePlane& to, double cx, double cy, double radius, double half_width) {
    return ring_rows(MaskWriter{to}, cx, cy, radius, half_width);
}

Rect draw_box(const PixelPlane& to, double x0, double y0, double x1, double y1, Rgb color) {
    return box_rows(ColourWriter{to, color}, x0, y0, x1, y1);
}

Rect box_mask(const CoveragePlane& to, double x0, double y0, double x1, double y1) {
    return box_rows(MaskWriter{to}, x0, y0, x1, y1);
}

void fill_area(const PixelPlane& to, const Rect& area, Rgb color) {
    const Rect r = intersection(area, Rect{0, 0, to.width, to.height});
    for (int y = r.y; y < r.bottom(); ++y) fill_span(to.row(y) + r.x, r.width, color);
}

void make_opaque(const PixelPlane& to, const Rect& area) {
    const Rect r = intersection(area, Rect{0, 0, to.width, to.height});
    for (int y = r.y; y < r.bottom(); ++y) {
        std::uint32_t* pixels = to.row(y);
        for (int x = r.x; x < r.right(); ++x) pixels[x] |= 0xff000000u;
    }
}

}  // namespace dizirar8
