// The show's correctly rounded sin, cos and atan: the nearest double to the true value
// (worked out to 400 bits elsewhere), also where a C library's result is one ulp off
// and where a short reduction by pi/2 loses the tiny results near the axes; and the
// same bits as glibc on every angle the show's loops reach, which is what keeps the
// traces of the show unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/rounded_math.h"

namespace dizirar8 {
namespace {

struct SinCos {
    double x, sin, cos;
};

TEST(RoundedMath, SinAndCosAreTheNearestDoubles) {
    const SinCos cases[] = {
        // A C library rounds cos of these the other way.
        {-0x1.450d7788e1b54p+2, 0x1.ddfc6df40742cp-1, 0x1.6f0182eaea805p-2},
        {-0x1.58c8e02b1e030p+0, -0x1.f335f07ecdd01p-1, 0x1.c6e3402672cefp-3},
        {-0x1.cd41f0e936c10p-1, -0x1.9158ffeea499dp-1, 0x1.3de7de970024dp-1},
        {-0x1.36cd638fa2720p-1, -0x1.2410187768a1ap-1, 0x1.a487026e026ffp-1},
        // Next to multiples of pi/2 the result is what is left of the reduction.
        {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
        {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
        {-0x1.2d97c7f3321d2p+2, 0x1.0000000000000p+0, -0x1.a79394c9e8a0ap-53},
        {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1.0000000000000p+0},
        // Tiny, at the quadrant's edge, the show's petal angles, and farther out.
        {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997, 0x1.0000000000000p+0},
        {0x1.ad7f29abcaf48p-26, 0x1.ad7f29abcaf47p-26, 0x1.ffffffffffffdp-1},
        {0x1.921fb54442d15p-1, 0x1.6a09e667f3bcap-1, 0x1.6a09e667f3bcfp-1},
        {-0x1.0a3d70a3d70a4p-1, -0x1.fcce259848856p-2, 0x1.bc52cba71d363p-1},
        {0x1.8f5c28f5c28f6p+1, 0x1.61bf1da877cccp-6, -0x1.ffe1720cb3931p-1},
        {0x1.9000000000000p+6, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
        {0x1.81cd6c8b43958p+13, -0x1.687d5890974a5p-1, 0x1.6b94c3bbe24b8p-1},
    };
    for (const SinCos& c : cases) {
        EXPECT_EQ(rounded_sin(c.x), c.sin) << std::hexfloat << c.x;
        EXPECT_EQ(rounded_cos(c.x), c.cos) << std::hexfloat << c.x;
    }
}

TEST(RoundedMath, AtanIsTheNearestDouble) {
    const std::pair<double, double> cases[] = {
        {0x1.0000000000000p+0, 0x1.921fb54442d18p-1},   {-0x1.0000000000000p+0, -0x1.921fb54442d18p-1},
        {0x1.0000000000000p-1, 0x1.dac670561bb4fp-2},   {0x1.8000000000000p+1, 0x1.3fc176b7a8560p+0},
        {0x1.b7cdfd9d7bdbbp-34, 0x1.b7cdfd9d7bdbbp-34}, {0x1.2a05f20000000p+33, 0x1.921fb543d4de0p+0},
        {-0x1.d000000000000p+2, -0x1.6f08f07435fecp+0}, {0x1.9930be0ded289p-4, 0x1.97d656263e484p-4},
        {0x1.e240c9fbe76c9p+16, 0x1.921f2d5f068d7p+0},
    };
    for (const auto& [x, atan] : cases) EXPECT_EQ(rounded_atan(x), atan) << std::hexfloat << x;
    // The show's pi.
    EXPECT_EQ(4 * rounded_atan(1.0), 3.141592653589793);
}

TEST(RoundedMath, KeepsSignsAndPassesOnWhatIsNoNumber) {
    EXPECT_TRUE(std::signbit(rounded_sin(-0.0)));
    EXPECT_EQ(rounded_cos(-0.0), 1.0);
    EXPECT_TRUE(std::signbit(rounded_atan(-0.0)));
    EXPECT_EQ(rounded_atan(std::numeric_limits<double>::infinity()), 0x1.921fb54442d18p+0);
    EXPECT_EQ(rounded_atan(-std::numeric_limits<double>::infinity()), -0x1.921fb54442d18p+0);
    EXPECT_TRUE(std::isnan(rounded_sin(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(rounded_cos(std::nan(""))));
    EXPECT_TRUE(std::isnan(rounded_atan(std::nan(""))));
}

// Answers are kept for repeats: a repeat gets its own argument's answer, whatever was
// asked in between, and of the right function; +0 and -0 are told apart.
TEST(RoundedMath, RepeatsGetTheirOwnAnswers) {
    std::vector<double> xs;
    for (int i = 0; i < 1000; ++i) xs.push_back(-30.0 + i * 0.0625);
    std::vector<double> first;
    for (double x : xs) {
        first.push_back(rounded_sin(x));
        first.push_back(rounded_cos(x));
        first.push_back(rounded_atan(x));
    }
    for (std::size_t i = xs.size(); i-- > 0;) {
        EXPECT_EQ(rounded_atan(xs[i]), first[3 * i + 2]) << xs[i];
        EXPECT_EQ(rounded_cos(xs[i]), first[3 * i + 1]) << xs[i];
        EXPECT_EQ(rounded_sin(xs[i]), first[3 * i]) << xs[i];
    }
    EXPECT_EQ(rounded_sin(0.5), std::sin(0.5));
    EXPECT_FALSE(std::signbit(rounded_sin(0.0)));
    EXPECT_TRUE(std::signbit(rounded_sin(-0.0)));
    EXPECT_FALSE(std::signbit(rounded_atan(0.0)));
    EXPECT_TRUE(std::signbit(rounded_atan(-0.0)));
}

// Angles as the show's loops reach them, by repeated addition from its two values of
// pi: glibc rounds each of them correctly, so the show computes on Linux what it did
// before it had its own functions.
TEST(RoundedMath, AgreesWithGlibcOnTheShowsAngles) {
    const double pi = 3.141592653589793, pi_of_the_heart = 22.0 / 7.0;
    struct Loop {
        double from, to, step;
        bool doubled;  // the heart curve takes twice the angle too
    };
    const Loop loops[] = {
        {0, pi, 0.52, false},                   // petal rings
        {-pi_of_the_heart / 2, 0, 0.01, true},  // the big heart
        {-pi / 2, 0, 0.05, true},               // the ring's small hearts
        {-pi, pi, 2 * pi / 32, false},          // the ring's places
    };
    long compared = 0;
    for (const Loop& loop : loops) {
        for (double t = loop.from; t <= loop.to; t += loop.step) {
            for (const double a : {t, loop.doubled ? 2 * t : t}) {
                EXPECT_EQ(rounded_sin(a), std::sin(a)) << std::hexfloat << a;
                EXPECT_EQ(rounded_cos(a), std::cos(a)) << std::hexfloat << a;
                ++compared;
            }
        }
    }
    // The vines' directions, counted down in 32-bit floats.
    const float pi32 = static_cast<float>(pi);
    const float end = static_cast<float>(-static_cast<double>(pi32) - static_cast<double>(pi32) / 3);
    const float step = static_cast<float>(-2 * static_cast<double>(pi32) / 30);
    for (float a = pi32; a >= end; a += step) {
        EXPECT_EQ(rounded_sin(a), std::sin(static_cast<double>(a))) << std::hexfloat << a;
        EXPECT_EQ(rounded_cos(a), std::cos(static_cast<double>(a))) << std::hexfloat << a;
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

}  // namespace
}  // namespace dizirar8
