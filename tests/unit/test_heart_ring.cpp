// The ring of hearts and flowers on the recording surface.
#include <gtest/gtest.h>

#include <cmath>

#include "show_fixture.h"

namespace dizirar8 {
namespace {

constexpr Rgb kRed = 0xff0000;

// The ring drawn on the drawing state that the big heart leaves.
class HeartRing : public PassTest {
protected:
    void SetUp() override {
        show.state.Pi = 22.0 / 7.0;
        draw(ShowProbe::DrawHeartRing, kDotted);
    }
};

TEST_F(HeartRing, MakesItsCallsInOrder) {
    EXPECT_EQ(skeleton(show.recording.calls), heart_ring_skeleton());
    EXPECT_EQ(show.recording.count(Call::Kind::Random), 80u);
    EXPECT_EQ(show.recording.count(Call::Kind::TimeOut), 72u);
}

TEST_F(HeartRing, WritesExactlyThirtyTwoRingPoints) {
    const SceneState& s = show.state;
    for (int k = 1; k <= 32; ++k) {
        const double a = -M_PI + (k - 1) * M_PI / 16;
        EXPECT_NEAR(s.RingX[k], 120 * std::cos(a), 1e-4) << "entry " << k;
        EXPECT_NEAR(s.RingY[k], 120 * std::sin(a), 1e-4) << "entry " << k;
    }
    EXPECT_FLOAT_EQ(s.RingX[1], -120);
    EXPECT_NEAR(s.RingY[1], 0, 1e-5);
    EXPECT_NEAR(s.RingX[9], 0, 1e-5);
    EXPECT_FLOAT_EQ(s.RingY[9], -120);
    EXPECT_FLOAT_EQ(s.RingX[17], 120);
    EXPECT_NEAR(s.RingY[17], 0, 1e-5);
    EXPECT_NEAR(s.RingX[25], 0, 1e-5);
    EXPECT_FLOAT_EQ(s.RingY[25], 120);
    EXPECT_EQ(s.RingX[0], 0);
    for (std::size_t k = 33; k < s.RingX.size(); ++k) {
        EXPECT_EQ(s.RingX[k], 0) << "entry " << k;
        EXPECT_EQ(s.RingY[k], 0) << "entry " << k;
    }
}

TEST_F(HeartRing, LeavesARedDotThatTheFifthHeartCovers) {
    const auto dots = show.recording.of_kind(Call::Kind::PSet);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].drawn.x1, 120);
    EXPECT_EQ(dots[0].drawn.y1, 0);
    EXPECT_EQ(dots[0].drawn.pen.color, kRed);
    EXPECT_EQ(lines[4 * 64].drawn.x1, 120);
    EXPECT_NEAR(lines[4 * 64].drawn.y1, 0, 1e-5);
}

TEST_F(HeartRing, DrawsEightUprightHeartsOf64StrokesAtEveryFourthEntry) {
    const SceneState& s = show.state;
    ASSERT_EQ(lines.size(), 8u * 64);
    for (int heart = 0; heart < 8; ++heart) {
        const int entry = 1 + 4 * heart;
        for (int i = 0; i < 64; ++i) {
            const Call& c = lines[static_cast<std::size_t>(64 * heart + i)];
            EXPECT_EQ(c.drawn.x1, s.RingX[entry]);
            EXPECT_EQ(c.drawn.y1, s.RingY[entry]);
            EXPECT_EQ(c.drawn.pen.color, kRed);
            EXPECT_EQ(c.drawn.pen.width, 2);
            // The first heart under the solid style, the later ones under the dotted
            // style the flowers leave; at width 2 both draw solid.
            EXPECT_EQ(c.drawn.pen.style, heart == 0 ? kSolid : kDotted);
        }
        const Call& tip = lines[static_cast<std::size_t>(64 * heart)];
        EXPECT_NEAR(tip.drawn.y2 - tip.drawn.y1, -15, 1e-3);
        const Call& last = lines[static_cast<std::size_t>(64 * heart + 62)];
        EXPECT_NEAR(last.drawn.x2 - last.drawn.x1, -0.624, 1e-3);
        EXPECT_NEAR(last.drawn.y2 - last.drawn.y1, 2.161, 1e-3);
    }
}

TEST_F(HeartRing, DrawsEightFlowersAtTheOddEntriesBetweenTheHearts) {
    const SceneState& s = show.state;
    ASSERT_EQ(circles.size(), 8u * 8);
    const struct {
        double x, y;
    } petals[7] = {{9.000, 0.000},   {5.282, 6.459},  {-1.950, 6.899}, {-6.000, 0.000},
                   {-2.588, -6.112}, {5.140, -6.702}, {8.997, -0.324}};
    for (int flower = 0; flower < 8; ++flower) {
        const int entry = 3 + 4 * flower;
        const float cx = s.RingX[entry], cy = s.RingY[entry];
        for (int p = 0; p < 7; ++p) {
            const Call& c = circles[static_cast<std::size_t>(8 * flower + p)];
            EXPECT_NEAR(c.drawn.x1 - cx, petals[p].x, 1e-3) << "flower " << flower + 1 << " petal " << p + 1;
            EXPECT_NEAR(c.drawn.y1 - cy, petals[p].y, 1e-3) << "flower " << flower + 1 << " petal " << p + 1;
            EXPECT_EQ(c.drawn.r, 7);
            EXPECT_EQ(c.drawn.fill, circles[static_cast<std::size_t>(8 * flower)].drawn.fill);
            EXPECT_EQ(c.drawn.pen.style, kDotted);
            EXPECT_EQ(c.drawn.pen.width, 1);
        }
        const Call& centre = circles[static_cast<std::size_t>(8 * flower + 7)];
        EXPECT_EQ(centre.drawn.x1, cx);
        EXPECT_EQ(centre.drawn.y1, cy);
        EXPECT_EQ(centre.drawn.r, 4);
    }
}

TEST_F(HeartRing, LeavesItsStateForTheNextPass) {
    const SceneState& s = show.state;
    EXPECT_EQ(s.Idx, 33) << "the loop's own step takes Idx from 31 to 33";
    EXPECT_EQ(s.Pi, 4 * std::atan(1.0));
    EXPECT_EQ(s.Radius, 15);
    EXPECT_EQ(s.RoundRadius, -15);
    expect_left_drawing(kRed, *circles.back().drawn.fill);
}

}  // namespace
}  // namespace dizirar8
