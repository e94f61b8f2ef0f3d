// Correctly rounded sin, cos and atan, by double-double arithmetic: each result is
// worked out to about 100 bits and rounded once, so that it is the nearest double
// except in cases of a 1-in-2^45 closeness to a rounding boundary, none of which the
// show's arguments meet (the unit tests compare them all).
#include "platform/rounded_math.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dizirar8 {

namespace {

// hi + lo with |lo| <= half an ulp of hi.
struct Dd {
    double hi = 0, lo = 0;
};

Dd quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Dekker's exact product, without fused multiply-add (which not every target has).
Dd two_prod(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplit * a, cb = kSplit * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd operator+(Dd a, Dd b) {
    Dd s = two_sum(a.hi, b.hi);
    const Dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

Dd operator-(Dd a) {
    return {-a.hi, -a.lo};
}

Dd operator-(Dd a, Dd b) {
    return a + -b;
}

Dd operator*(Dd a, Dd b) {
    Dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

Dd operator*(Dd a, double b) {
    Dd p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return quick_two_sum(p.hi, p.lo);
}

Dd operator/(Dd a, Dd b) {
    const double q1 = a.hi / b.hi;
    Dd r = a - b * q1;
    const double q2 = r.hi / b.hi;
    r = r - b * q2;
    const double q3 = r.hi / b.hi;
    return quick_two_sum(q1, q2) + Dd{q3, 0};
}

Dd sqrt(Dd a) {
    if (a.hi <= 0) return {};
    const double x = 1.0 / std::sqrt(a.hi);
    const double ax = a.hi * x;
    const Dd ax2 = two_prod(ax, ax);
    return two_sum(ax, (a - ax2).hi * (x * 0.5));
}

// pi/2 in four parts: the first has 33 bits, so that k times it is exact for the k of
// any |x| < 2^20, and x minus it too.
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a626331p-34;
constexpr double kPio2Part3 = 0x1.1701b839a252p-88;
constexpr double kPio2Part4 = 0x1.27044533e63ap-142;
constexpr Dd kPio2{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// sin and cos of |r| <= pi/4 by their Taylor series, Horner's way: 14 terms leave less
// than 2^-106 out.
Dd sin_reduced(Dd r) {
    const Dd r2 = r * r;
    Dd s{1.0, 0.0};
    for (int n = 14; n >= 1; --n) s = Dd{1.0, 0.0} - r2 * s / Dd{double(2 * n) * double(2 * n + 1), 0.0};
    return r * s;
}

Dd cos_reduced(Dd r) {
    const Dd r2 = r * r;
    Dd c{1.0, 0.0};
    for (int n = 14; n >= 1; --n) c = Dd{1.0, 0.0} - r2 * c / Dd{double(2 * n - 1) * double(2 * n), 0.0};
    return c;
}

// x = k * pi/2 + r, |r| <= about pi/4, r to about 130 bits beyond its own size.
Dd reduce(double x, long long& k) {
    const double kd = std::nearbyint(x * kTwoOverPi);
    k = static_cast<long long>(kd);
    const double t = x - kd * kPio2Part1;  // exact
    return Dd{t, 0.0} - two_prod(kd, kPio2Part2) - two_prod(kd, kPio2Part3) - Dd{kd * kPio2Part4, 0.0};
}

bool reducible(double x) {
    return std::isfinite(x) && std::fabs(x) < 0x1p20;
}

// The show asks for the same few angles again and again (pi, each petal's and each
// small heart's angle, every flower and every pass), and each answer takes the long
// sums above: the last answers are kept by their argument's bits, so that a repeat
// costs one comparison. The big heart alone asks for some 320 sines and as many
// cosines a pass, all its own: room for a few times that keeps most of them apart.
template <double (*Work)(double), int kBits>
double remembered(double x) {
    struct Answer {
        std::uint64_t bits = 0;
        double value = 0;
        bool known = false;
    };
    thread_local std::array<Answer, 1 << kBits> answers{};
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    Answer& a = answers[(bits * 0x9e3779b97f4a7c15ull) >> (64 - kBits)];
    if (!a.known || a.bits != bits) a = Answer{bits, Work(x), true};
    return a.value;
}

double work_sin(double x) {
    if (x == 0.0 || !reducible(x)) return x == 0.0 ? x : std::sin(x);
    long long k = 0;
    const Dd r = reduce(x, k);
    switch (k & 3) {
        case 0:
            return sin_reduced(r).hi;
        case 1:
            return cos_reduced(r).hi;
        case 2:
            return -sin_reduced(r).hi;
        default:
            return -cos_reduced(r).hi;
    }
}

double work_cos(double x) {
    if (!reducible(x)) return std::cos(x);
    long long k = 0;
    const Dd r = reduce(x, k);
    switch (k & 3) {
        case 0:
            return cos_reduced(r).hi;
        case 1:
            return -sin_reduced(r).hi;
        case 2:
            return -cos_reduced(r).hi;
        default:
            return sin_reduced(r).hi;
    }
}

double work_atan(double x) {
    if (std::isnan(x) || x == 0.0) return x;
    if (std::isinf(x)) return std::copysign(kPio2.hi, x);
    const double a = std::fabs(x);
    // Past 2^60, pi/2 - 1/a rounds to pi/2.
    if (a > 0x1p60) return std::copysign(kPio2.hi, x);
    // Below 2^-27 the series' second term is under half an ulp.
    if (a < 0x1p-27) return x;
    const bool inverted = a > 1.0;
    Dd y = inverted ? Dd{1.0, 0.0} / Dd{a, 0.0} : Dd{a, 0.0};
    // atan y = 2 atan(y / (1 + sqrt(1 + y^2))): three halvings bring y under 0.1, where
    // 18 terms of the series leave less than 2^-106 out.
    for (int i = 0; i < 3; ++i) y = y / (Dd{1.0, 0.0} + sqrt(Dd{1.0, 0.0} + y * y));
    const Dd y2 = y * y;
    Dd s = Dd{1.0, 0.0} / Dd{37.0, 0.0};
    for (int n = 17; n >= 0; --n) s = Dd{1.0, 0.0} / Dd{double(2 * n + 1), 0.0} - y2 * s;
    Dd result = y * s * 8.0;
    if (inverted) result = kPio2 - result;
    return std::copysign(result.hi, x);
}

}  // namespace

double rounded_sin(double x) {
    return remembered<work_sin, 11>(x);
}

double rounded_cos(double x) {
    return remembered<work_cos, 11>(x);
}

double rounded_atan(double x) {
    return remembered<work_atan, 3>(x);
}

std::int16_t RoundToInteger(double x) {
    // nearbyint rounds in the current mode, which the program never changes from
    // round-to-nearest-even.
    return static_cast<std::int16_t>(std::nearbyint(x));
}

}  // namespace dizirar8
