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
    void SetUp() override { draw(ShowProbe::DrawHeartRing, kDotted); }
};

TEST_F(HeartRing, ShowsEachHeartWholeAndEachPetalAtAShortWaitThenPauses) {
    // What the screen shows between the waits: the dot with the first heart, each later
    // heart whole, each petal and each centre on its own; then the Pause, which ends it.
    std::vector<std::string> expected;
    for (int heart = 0; heart < 8; ++heart) {
        expected.push_back((heart == 0 ? "S" : "") + std::string(64, 'L'));
        for (int circle = 0; circle < 8; ++circle) expected.push_back("C");
    }
    expected.insert(expected.end(), {"", ""});
    EXPECT_EQ(drawn_between_waits(show.recording.calls), expected);
    const std::string calls = skeleton(show.recording.calls);
    EXPECT_EQ(calls.substr(calls.size() - 2), "PZ");
    EXPECT_EQ(show.recording.count(Call::Kind::Random), 80u);
}

TEST_F(HeartRing, PumpsAfterEveryStroke) {
    const auto& calls = show.recording.calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == Call::Kind::Line) {
            EXPECT_EQ(calls.at(i + 1).kind, Call::Kind::Pump) << "after call " << i;
        }
    }
}

// Eight hearts and eight flowers take turns on a circle of radius 120 around the big
// heart, from its left, a sixteenth of a turn apart.
TEST_F(HeartRing, TakesTurnsWithFlowersOnACircleOfRadius120) {
    ASSERT_EQ(lines.size(), 8u * 64);
    ASSERT_EQ(circles.size(), 8u * 8);
    for (int k = 0; k < 8; ++k) {
        const double heart = -M_PI + k * M_PI / 4, flower = heart + M_PI / 8;
        const Call& stroke = lines[static_cast<std::size_t>(64 * k)];
        EXPECT_NEAR(stroke.drawn.x1, 120 * std::cos(heart), 1e-4) << "heart " << k + 1;
        EXPECT_NEAR(stroke.drawn.y1, 120 * std::sin(heart), 1e-4) << "heart " << k + 1;
        const Call& centre = circles[static_cast<std::size_t>(8 * k + 7)];
        EXPECT_NEAR(centre.drawn.x1, 120 * std::cos(flower), 1e-4) << "flower " << k + 1;
        EXPECT_NEAR(centre.drawn.y1, 120 * std::sin(flower), 1e-4) << "flower " << k + 1;
    }
    // The hearts at the quarters of the circle.
    EXPECT_FLOAT_EQ(lines[0].drawn.x1, -120);
    EXPECT_FLOAT_EQ(lines[2 * 64].drawn.y1, -120);
    EXPECT_FLOAT_EQ(lines[4 * 64].drawn.x1, 120);
    EXPECT_FLOAT_EQ(lines[6 * 64].drawn.y1, 120);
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

TEST_F(HeartRing, DrawsEightUprightHeartsOf64StrokesFromTheirCentres) {
    ASSERT_EQ(lines.size(), 8u * 64);
    for (int heart = 0; heart < 8; ++heart) {
        const Call& tip = lines[static_cast<std::size_t>(64 * heart)];
        for (int i = 0; i < 64; ++i) {
            const Call& c = lines[static_cast<std::size_t>(64 * heart + i)];
            EXPECT_EQ(c.drawn.x1, tip.drawn.x1);
            EXPECT_EQ(c.drawn.y1, tip.drawn.y1);
            EXPECT_EQ(c.drawn.pen.color, kRed);
            EXPECT_EQ(c.drawn.pen.width, 2);
            // The first heart under the solid style, the later ones under the dotted
            // style the flowers leave; at width 2 both draw solid.
            EXPECT_EQ(c.drawn.pen.style, heart == 0 ? kSolid : kDotted);
        }
        EXPECT_NEAR(tip.drawn.y2 - tip.drawn.y1, -15, 1e-3);
        const Call& last = lines[static_cast<std::size_t>(64 * heart + 62)];
        EXPECT_NEAR(last.drawn.x2 - last.drawn.x1, -0.624, 1e-3);
        EXPECT_NEAR(last.drawn.y2 - last.drawn.y1, 2.161, 1e-3);
    }
}

TEST_F(HeartRing, DrawsEightFlowersOfSevenPetalsAroundTheirCentres) {
    ASSERT_EQ(circles.size(), 8u * 8);
    const struct {
        double x, y;
    } petals[7] = {{9.000, 0.000},   {5.282, 6.459},  {-1.950, 6.899}, {-6.000, 0.000},
                   {-2.588, -6.112}, {5.140, -6.702}, {8.997, -0.324}};
    for (int flower = 0; flower < 8; ++flower) {
        const Call& centre = circles[static_cast<std::size_t>(8 * flower + 7)];
        const float cx = centre.drawn.x1, cy = centre.drawn.y1;
        for (int p = 0; p < 7; ++p) {
            const Call& c = circles[static_cast<std::size_t>(8 * flower + p)];
            EXPECT_NEAR(c.drawn.x1 - cx, petals[p].x, 1e-3) << "flower " << flower + 1 << " petal " << p + 1;
            EXPECT_NEAR(c.drawn.y1 - cy, petals[p].y, 1e-3) << "flower " << flower + 1 << " petal " << p + 1;
            EXPECT_EQ(c.drawn.r, 7);
            EXPECT_EQ(c.drawn.fill, circles[static_cast<std::size_t>(8 * flower)].drawn.fill);
            EXPECT_EQ(c.drawn.pen.style, kDotted);
            EXPECT_EQ(c.drawn.pen.width, 1);
        }
        EXPECT_EQ(centre.drawn.r, 4);
    }
}

}  // namespace
}  // namespace dizirar8
