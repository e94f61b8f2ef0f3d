// The tip flower on the recording surface.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "show_fixture.h"

namespace dizirar8 {
namespace {

constexpr Rgb kOlive = 0x808000;

// A flower drawn at a tip of the show's own making, as the vine pass leaves it.
class TipFlower : public PassTest {
protected:
    void SetUp() override {
        show.state.TipX = 10.5f;
        show.state.TipY = -20.25f;
        draw(ShowProbe::DrawFlower, kSolid);
    }
};

TEST_F(TipFlower, PlacesThreeRingsOfSevenPetalsBesideTheTip) {
    // PetalX, PetalY per ring and angle: x unrounded, y rounded.
    const struct {
        double petal_x;
        int petal_y;
    } offsets[3][7] = {
        {{8.000, 0}, {6.075, 3}, {2.025, 3}, {0.000, 0}, {1.950, -3}, {5.998, -4}, {7.998, 0}},
        {{17.000, 0}, {13.017, 7}, {4.556, 8}, {0.000, 0}, {3.900, -7}, {12.853, -8}, {16.996, 0}},
        {{26.000, 0}, {19.960, 11}, {6.581, 11}, {0.000, 0}, {6.337, -11}, {18.852, -11}, {25.994, -1}},
    };
    ASSERT_EQ(circles.size(), 43u);
    const float fx = 10.5f, fy = -20.25f;
    for (int ring = 0; ring < 3; ++ring) {
        for (int petal = 0; petal < 7; ++petal) {
            const Call& coloured = circles[static_cast<std::size_t>(2 * (7 * ring + petal))];
            const Call& olive = circles[static_cast<std::size_t>(2 * (7 * ring + petal) + 1)];
            const auto& o = offsets[ring][petal];
            EXPECT_NEAR(coloured.drawn.x1, fx + o.petal_x - 6, 1e-3)
                << "ring " << ring + 1 << " petal " << petal + 1;
            EXPECT_EQ(coloured.drawn.y1, fy + static_cast<float>(o.petal_y))
                << "ring " << ring + 1 << " petal " << petal + 1;
            EXPECT_EQ(coloured.drawn.r, 9);
            EXPECT_EQ(olive.drawn.x1, coloured.drawn.x1);
            EXPECT_EQ(olive.drawn.y1, coloured.drawn.y1);
            EXPECT_EQ(olive.drawn.pen.color, kOlive);
        }
        // The fourth petal of every ring sits exactly 6 left of the tip.
        const Call& fourth = circles[static_cast<std::size_t>(2 * (7 * ring + 3))];
        EXPECT_EQ(fourth.drawn.x1, static_cast<float>(static_cast<double>(fx) - 6));
        EXPECT_EQ(fourth.drawn.y1, fy);
    }
    // Ring 3's last petal keeps its unrounded x: about 19.994 right of the tip.
    EXPECT_NEAR(circles[40].drawn.x1, fx + 19.994, 1e-3);
    EXPECT_EQ(circles[40].drawn.y1, fy - 1);
    // The centre disc, 8 right of the tip.
    EXPECT_EQ(circles[42].drawn.x1, fx + 8);
    EXPECT_EQ(circles[42].drawn.y1, fy);
    EXPECT_EQ(circles[42].drawn.r, 7);
}

TEST_F(TipFlower, OutlinesOnlyItsFirstCircleSolid) {
    for (std::size_t i = 0; i < circles.size(); ++i) {
        EXPECT_EQ(circles[i].drawn.pen.style, i == 0 ? kSolid : kDotted) << "circle " << i;
        EXPECT_EQ(circles[i].drawn.pen.width, 1);
    }
}

TEST_F(TipFlower, SharesOneFillAcrossItsPetals) {
    for (std::size_t i = 0; i < 42; ++i) EXPECT_EQ(circles[i].drawn.fill, circles[0].drawn.fill);
    ASSERT_TRUE(circles[42].drawn.fill.has_value());
}

TEST_F(TipFlower, ShowsAPetalAtEachShortWaitWithAPumpOnEitherSide) {
    // What the screen shows between the waits: each petal with its outline, then the
    // centre disc without a wait of its own.
    std::vector<std::string> expected(21, "CC");
    expected.push_back("C");
    EXPECT_EQ(drawn_between_waits(show.recording.calls), expected);
    EXPECT_EQ(occurrences(skeleton(show.recording.calls), "PTP"), 21u);
    EXPECT_EQ(show.recording.count(Call::Kind::Random), 24u);
}

// The next vine segment draws with the width the flower leaves; the big heart's disc
// also with its outline colour and its solid fill.
TEST_F(TipFlower, LeavesTheSettingsTheNextDrawingUses) {
    EXPECT_EQ(show.window.ForeColor, kOlive);
    EXPECT_EQ(show.window.FillStyle, kFillSolid);
    EXPECT_EQ(show.window.DrawWidth, 1);
}

// Over many flowers, the colours keep to their ranges: petals never black, the centre
// fill and every random outline never white.
TEST(TipFlowerColours, KeepToTheirRanges) {
    ShowUnderTest show(VirtualHost::Options{.seed = 7});
    ShowProbe::GrowVines(show.window);
    ShowProbe::GrowVines(show.window);
    std::set<Rgb> petal_fills, centre_fills, outlines;
    std::size_t in_flower = 0;
    for (const Call& c : show.recording.of_kind(Call::Kind::Circle)) {
        if (c.drawn.r == 6) continue;  // leaves
        if (c.drawn.r == 9) {
            petal_fills.insert(*c.drawn.fill);
            if (in_flower % 2 == 0) outlines.insert(c.drawn.pen.color);
        } else {
            centre_fills.insert(*c.drawn.fill);
            outlines.insert(c.drawn.pen.color);
        }
        in_flower = c.drawn.r == 7 ? 0 : in_flower + 1;
    }
    EXPECT_FALSE(petal_fills.count(PaletteColor(0)));
    EXPECT_FALSE(centre_fills.count(PaletteColor(15)));
    EXPECT_FALSE(outlines.count(PaletteColor(15)));
    EXPECT_EQ(outlines.size(), 15u) << "every colour 0-14 comes up in 100 flowers";
    EXPECT_GE(petal_fills.size(), 12u);
}

}  // namespace
}  // namespace dizirar8
