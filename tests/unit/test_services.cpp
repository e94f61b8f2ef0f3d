// Palette, rounding, random words and the canvas fit.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/colour.h"
#include "platform/layout.h"
#include "platform/posix/system_services.h"
#include "platform/rounded_math.h"
#include "platform/services.h"
#include "platform/virtual/virtual_host.h"

namespace dizirar8 {
namespace {

// Checks small helpers against values worked out by hand: the palette, rounding to 16-bit
// integers, turning 32 random bits into a float below one, and mapping a canvas with its origin in
// the middle and y upward onto a window and back. The tests share no state and can run in any
// order.
TEST(Palette, HoldsTheSixteenNamedColours) {
    const Rgb expected[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xc0c0c0,
                              0x808080, 0x0000ff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, 0xffffff};
    for (std::int16_t n = 0; n < 16; ++n) EXPECT_EQ(PaletteColor(n), expected[n]) << "colour " << n;
}

// 0.49999999999999994 is the largest double below one half; adding 0.5 and rounding down would
// wrongly give 1. The last two rows sit at the ends of the 16-bit range.
TEST(RoundToInteger, RoundsHalfwayToEven) {
    const struct {
        double x;
        std::int16_t rounded;
    } cases[] = {{2.5, 2},
                 {3.5, 4},
                 {-2.5, -2},
                 {-3.5, -4},
                 {0.5, 0},
                 {1.5, 2},
                 {0.49999999999999994, 0},
                 {24.994, 25},
                 {-0.561, -1},
                 {0.27, 0},
                 {-25.99, -26},
                 {32767.4, 32767},
                 {-32768.0, -32768}};
    for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.x), c.rounded) << c.x;
}

// A float has 24 significant bits, so 0xffffffff divided by 2^32 would round up to 1.0, and 1.0 x
// 16 gives index 16, one past the palette's end. The largest value has to be 1 - 2^-24, which
// gives 15.
TEST(NextRandom, StaysBelowOneSoPaletteIndicesStayInRange) {
    const float largest = unit_float_from_bits(0xffffffffu);
    EXPECT_LT(largest, 1.0f);
    EXPECT_EQ(largest, 1.0f - 0x1p-24f);
    EXPECT_EQ(unit_float_from_bits(0), 0.0f);
    EXPECT_EQ(std::floor(largest * 16.0), 15.0);
    EXPECT_EQ(std::floor(largest * 15.0) + 1, 15.0);
    EXPECT_EQ(std::floor(largest * 560.0) - 280, 279.0);
    EXPECT_EQ(std::floor(largest * 350.0) - 260, 89.0);
    EXPECT_EQ(std::floor(largest * 11.0) - 5, 5.0);
}

// The scale is the smaller of width / 640 and height / 480: 1920x1080 gives 3 and 2.25, so 2.25,
// while 800x1200 gives 1.25 and 2.5, so 1.25.
TEST(Fit, FitsTheCanvasWholeAndCentredOnAnyScreen) {
    const struct {
        int width, height;
        double scale;
    } screens[] = {
        {640, 480, 1.0}, {1920, 1080, 2.25}, {3840, 2160, 4.5}, {1280, 1024, 2.0}, {800, 1200, 1.25}};
    for (const auto& s : screens) {
        const Fit fit = Fit::canvas_in(s.width, s.height);
        EXPECT_DOUBLE_EQ(fit.scale, s.scale) << s.width << "x" << s.height;
        EXPECT_DOUBLE_EQ(fit.device_x(0), s.width / 2.0);
        EXPECT_DOUBLE_EQ(fit.device_y(0), s.height / 2.0);
        // y grows upward, and the logical corners stay inside the window.
        EXPECT_LT(fit.device_y(240), fit.device_y(-240));
        // On the tighter axis the canvas touches the window's edge, as in 400 - 320 x 1.25 = 0, so
        // a little room is left for rounding.
        EXPECT_GE(fit.device_x(-320), -1e-9);
        EXPECT_LE(fit.device_x(320), s.width + 1e-9);
        EXPECT_GE(fit.canvas_top(), -1e-9);
        // Mouse positions come back through the inverse of the same mapping.
        EXPECT_FLOAT_EQ(fit.logical_x(fit.device_x(-100.5)), -100.5f);
        EXPECT_FLOAT_EQ(fit.logical_y(fit.device_y(37.25)), 37.25f);
    }
}

// A seed given to the real program's services draws the numbers the render tool's run
// from the same seed draws, from the show's SeedRandom on; no seed, each run its own.
TEST(SeedRandom, GivenSeedReplaysTheRenderToolsNumbers) {
    for (const std::uint32_t seed : {0u, 1u, 5u, 4294967295u}) {
        SystemServices real(std::nullopt, seed);
        VirtualHost rendered(VirtualHost::Options{.seed = seed});
        // What the generator had drawn before the seeding counts for nothing.
        real.NextRandom();
        real.SeedRandom();
        rendered.SeedRandom();
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(real.NextRandom(), rendered.NextRandom()) << seed << ", " << i;
    }
    SystemServices first(std::nullopt), second(std::nullopt);
    first.SeedRandom();
    second.SeedRandom();
    std::vector<float> a, b;
    for (int i = 0; i < 8; ++i) a.push_back(first.NextRandom()), b.push_back(second.NextRandom());
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace dizirar8
