// The big heart on the recording surface.
#include <gtest/gtest.h>

#include <cmath>

#include "show_fixture.h"

namespace dizirar8 {
namespace {

constexpr Rgb kOlive = 0x808000;
constexpr Rgb kRed = 0xff0000;

// The big heart drawn on the drawing state that the vine pass leaves.
class BigHeart : public PassTest {
protected:
    void SetUp() override { draw(ShowProbe::DrawBigHeart, kDotted); }
};

TEST_F(BigHeart, ShowsTheDiscAloneThenTheWholeHeartThenTheFlowerAtOnce) {
    // What the screen shows between the waits: the disc for WaitABit's 2 s, all 316
    // strokes before the next short wait, and the flower's seven petals and centre
    // together between the short waits that end the pass.
    const std::vector<std::string> expected = {
        "C", std::string(316, 'L'), "", "", "", std::string(8, 'C'), "", "", "", "", ""};
    EXPECT_EQ(drawn_between_waits(show.recording.calls), expected);
    EXPECT_EQ(show.recording.count(Call::Kind::WaitABit), 1u);
    EXPECT_EQ(show.recording.count(Call::Kind::Random), 10u);
}

TEST_F(BigHeart, PumpsAfterEveryStroke) {
    const auto& calls = show.recording.calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == Call::Kind::Line) {
            EXPECT_EQ(calls.at(i + 1).kind, Call::Kind::Pump) << "after call " << i;
        }
    }
}

TEST_F(BigHeart, StandsOnAWhiteDiscOutlinedInOlive) {
    const Call& disc = circles.at(0);
    EXPECT_EQ(disc.drawn.x1, 0);
    EXPECT_EQ(disc.drawn.y1, 0);
    EXPECT_EQ(disc.drawn.r, 138);
    EXPECT_EQ(disc.drawn.pen.color, kOlive);
    EXPECT_EQ(disc.drawn.fill, PaletteColor(15));
    EXPECT_EQ(disc.drawn.pen.width, 1);
    EXPECT_EQ(disc.drawn.pen.style, kSolid);
}

TEST_F(BigHeart, FillsTheHeartWith316RedStrokesFromTheNotch) {
    ASSERT_EQ(lines.size(), 316u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        for (const Call& c : {lines[i], lines[i + 1]}) {
            EXPECT_EQ(c.drawn.x1, 0);
            EXPECT_EQ(c.drawn.y1, 0);
            EXPECT_EQ(c.drawn.pen.color, kRed);
            EXPECT_EQ(c.drawn.pen.width, 3);
            EXPECT_EQ(c.drawn.pen.style, kSolid);
        }
        // Each pair mirrors the other about the y axis.
        EXPECT_EQ(lines[i + 1].drawn.x2, -lines[i].drawn.x2);
        EXPECT_EQ(lines[i + 1].drawn.y2, lines[i].drawn.y2);
    }
    EXPECT_NEAR(lines[0].drawn.x2, 0.003, 5e-4);
    EXPECT_NEAR(lines[0].drawn.y2, -100.000, 5e-4);
    EXPECT_NEAR(lines[1].drawn.x2, -0.003, 5e-4);
    EXPECT_NEAR(lines[314].drawn.x2, -0.286, 5e-4);
    EXPECT_NEAR(lines[314].drawn.y2, 3.780, 5e-4);
    EXPECT_NEAR(lines[315].drawn.x2, 0.286, 5e-4);
    // The leftmost point of the left lobe, about -86.2 across.
    float leftmost = 0;
    for (const Call& c : lines) leftmost = std::min(leftmost, c.drawn.x2);
    EXPECT_NEAR(leftmost, -86.2, 0.1);
}

TEST_F(BigHeart, PutsASmallFlowerBetweenTheLobes) {
    ASSERT_EQ(circles.size(), 1u + 7 + 1);
    const struct {
        double x, y;
    } petals[7] = {{13.000, 32.000}, {7.092, 42.931}, {-5.419, 43.211}, {-12.000, 32.000},
                   {-6.150, 21.522}, {5.995, 21.174}, {12.994, 31.460}};
    for (int p = 0; p < 7; ++p) {
        const Call& c = circles[static_cast<std::size_t>(1 + p)];
        EXPECT_NEAR(c.drawn.x1, petals[p].x, 1e-3) << "petal " << p + 1;
        EXPECT_NEAR(c.drawn.y1, petals[p].y, 1e-3) << "petal " << p + 1;
        EXPECT_EQ(c.drawn.r, 12);
        EXPECT_EQ(c.drawn.fill, circles[1].drawn.fill);
        EXPECT_EQ(c.drawn.pen.style, kDotted);
        EXPECT_EQ(c.drawn.pen.width, 1);
    }
    EXPECT_EQ(circles[4].drawn.x1, -12.0f);
    EXPECT_EQ(circles[4].drawn.y1, 32.0f);
    // The centre disc is placed from the seventh petal's offset, not a fixed point.
    const Call& centre = circles[8];
    EXPECT_NEAR(centre.drawn.x1, -0.006, 1e-3);
    EXPECT_NEAR(centre.drawn.y1, 31.460, 1e-3);
    EXPECT_EQ(centre.drawn.r, 7);
    EXPECT_EQ(centre.drawn.pen.style, kDotted);
}

}  // namespace
}  // namespace dizirar8
