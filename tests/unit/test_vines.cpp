// The vine pass on the recording surface.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/vines.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

constexpr Rgb kOlive = 0x808000;
constexpr Rgb kGreen = 0x008000;

class VinePass : public ::testing::Test {
protected:
    void SetUp() override { ShowProbe::GrowVines(show.window); }
    ShowUnderTest show;
};

TEST_F(VinePass, BuildsThirtySixDirectionsTwelveDegreesApart) {
    const SceneState& s = show.state;
    const float pi32 = static_cast<float>(4 * std::atan(1.0));
    const float end_angle = static_cast<float>(-static_cast<double>(pi32) - static_cast<double>(pi32) / 3);
    EXPECT_FLOAT_EQ(end_angle, -4.1887903f);

    for (int k = 1; k <= 36; ++k) {
        const double a = M_PI - (k - 1) * M_PI / 15;
        EXPECT_NEAR(s.DirX[k], 20 * std::cos(a), 2e-5) << "entry " << k;
        EXPECT_NEAR(s.DirY[k], 20 * std::sin(a), 2e-5) << "entry " << k;
        EXPECT_EQ(s.BaseX[k], 0.0f);
        EXPECT_EQ(s.BaseY[k], 0.0f);
    }
    // The 16th angle comes out exactly 0.
    EXPECT_EQ(s.DirX[16], 20.0f);
    EXPECT_EQ(s.DirY[16], 0.0f);
    // The 32-bit pi lies a little above pi.
    EXPECT_EQ(s.DirX[1], -20.0f);
    EXPECT_NEAR(s.DirY[1], -0.0000017f, 1e-7f);
    EXPECT_NEAR(s.DirY[31], 0.0000017f, 1e-7f);
    // The 36th angle is the end angle itself.
    EXPECT_EQ(s.DirX[36], static_cast<float>(20 * std::cos(static_cast<double>(end_angle))));
    EXPECT_EQ(s.DirY[36], static_cast<float>(20 * std::sin(static_cast<double>(end_angle))));
}

TEST(FoldDirection, KeepsTheIndexBetweenThreeAndThirtyThree) {
    const struct {
        float before, after;
    } cases[] = {{38, 32}, {34, 28}, {-2, 5}, {2, 9}, {3, 3}, {33, 33}, {18, 18}, {13, 13}};
    for (const auto& c : cases) EXPECT_EQ(fold_direction(c.before), c.after) << c.before;
    // Of the two tests at most one changes the index: every reachable value lands in range.
    for (float idx = -2; idx <= 38; ++idx) {
        const float folded = fold_direction(idx);
        EXPECT_GE(folded, 3);
        EXPECT_LE(folded, 33);
    }
}

// Each segment shows its stem and cross-stroke at one short wait and its leaves at the
// next; input is handled at each entry of the table and before each vine.
TEST_F(VinePass, ShowsEachSegmentInTwoShortWaits) {
    const auto& calls = show.recording.calls;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        const Call& c = calls[i];
        const bool second_stroke = c.kind == Call::Kind::Line && calls[i + 1].kind != Call::Kind::Line;
        const bool second_leaf = c.kind == Call::Kind::Circle && c.drawn.r == 6 && i > 0 &&
                                 calls[i - 1].kind == Call::Kind::Circle && calls[i - 1].drawn.r == 6;
        if (second_stroke || second_leaf) {
            EXPECT_EQ(calls[i + 1].kind, Call::Kind::TimeOut) << "after call " << i;
        }
    }
    const std::string skeleton_calls = skeleton(calls);
    EXPECT_EQ(skeleton_calls.find_first_not_of('P'), 37u) << "a pump for each table entry and one more";
    // A pump, the vine's start (two random numbers) and its first turn and stroke.
    EXPECT_EQ(occurrences(skeleton_calls, "PRRRL"), 50u);
    EXPECT_EQ(show.recording.count(Call::Kind::Random), 1650u);
    EXPECT_EQ(show.recording.count(Call::Kind::TimeOut), 750u + 50 * 21);
}

TEST_F(VinePass, DrawsOliveStemsCrossStrokesAndDottedGreenLeaves) {
    int lines = 0, leaves = 0;
    for (const Call& c : show.recording.calls) {
        if (c.kind == Call::Kind::Line) {
            ++lines;
            EXPECT_EQ(c.drawn.pen.color, kOlive);
            EXPECT_EQ(c.drawn.pen.width, 1);
            EXPECT_EQ(c.drawn.pen.style, kSolid);
        } else if (c.kind == Call::Kind::Circle && c.drawn.r == 6) {
            ++leaves;
            EXPECT_EQ(c.drawn.pen.color, kOlive);
            EXPECT_EQ(c.drawn.fill, kGreen);
            EXPECT_EQ(c.drawn.pen.width, 1);
            EXPECT_EQ(c.drawn.pen.style, kDotted);
        }
    }
    EXPECT_EQ(lines, 350 + 350);
    EXPECT_EQ(leaves, 700);
}

// Replays each vine from its own random numbers: the start from the first two, a turn
// per segment, and every coordinate the 32-bit float sum of the tip and a table entry.
TEST_F(VinePass, GrowsEachVineFromItsRandomNumbersIn32BitSums) {
    const SceneState& s = show.state;
    const auto& calls = show.recording.calls;
    std::size_t i = 0;
    auto next = [&](Call::Kind kind) -> const Call& {
        while (calls.at(i).kind != kind) ++i;
        return calls.at(i++);
    };
    bool any_rise_seen = false;
    for (int vine = 1; vine <= 50; ++vine) {
        float tip_x = static_cast<float>(std::floor(next(Call::Kind::Random).value * 560.0) - 280);
        float tip_y = static_cast<float>(std::floor(next(Call::Kind::Random).value * 350.0) - 260);
        ASSERT_GE(tip_x, -280);
        ASSERT_LE(tip_x, 279);
        ASSERT_GE(tip_y, -260);
        ASSERT_LE(tip_y, 89);
        float idx = 8;
        for (int segment = 1; segment <= 7; ++segment) {
            idx = fold_direction(idx + static_cast<float>(std::floor(next(Call::Kind::Random).value * 11.0)) -
                                 5);
            if (segment == 1) {
                EXPECT_GE(idx, 3);
                EXPECT_LE(idx, 13) << "a vine's first segment rises";
            }
            const auto k = static_cast<std::size_t>(idx);
            const Call& stem = next(Call::Kind::Line);
            const Call& cross = next(Call::Kind::Line);
            const Call& leaf1 = next(Call::Kind::Circle);
            const Call& leaf2 = next(Call::Kind::Circle);
            EXPECT_EQ(stem.drawn.x1, tip_x);
            EXPECT_EQ(stem.drawn.y1, tip_y);
            EXPECT_EQ(stem.drawn.x2, tip_x + s.DirX[k]);
            EXPECT_EQ(stem.drawn.y2, tip_y + s.DirY[k]);
            EXPECT_EQ(cross.drawn.x1, tip_x + s.DirX[k - 2]);
            EXPECT_EQ(cross.drawn.y1, tip_y + s.DirY[k - 2]);
            EXPECT_EQ(cross.drawn.x2, tip_x + s.DirX[k + 2]);
            EXPECT_EQ(cross.drawn.y2, tip_y + s.DirY[k + 2]);
            EXPECT_EQ(leaf1.drawn.x1, cross.drawn.x1);
            EXPECT_EQ(leaf1.drawn.y1, cross.drawn.y1);
            EXPECT_EQ(leaf2.drawn.x1, cross.drawn.x2);
            EXPECT_EQ(leaf2.drawn.y1, cross.drawn.y2);
            any_rise_seen = any_rise_seen || stem.drawn.y2 > stem.drawn.y1;
            tip_x = tip_x + s.DirX[k];
            tip_y = tip_y + s.DirY[k];
        }
        // The flower's centre disc sits 8 right of the tip the vine grew to.
        std::size_t flower_end = i;
        int circles = 0;
        while (circles < 43) circles += calls.at(flower_end++).kind == Call::Kind::Circle;
        EXPECT_EQ(calls.at(flower_end - 1).drawn.x1, tip_x + 8);
        EXPECT_EQ(calls.at(flower_end - 1).drawn.y1, tip_y);
        // Skip this vine's flower: 24 random numbers and 43 circles.
        for (int n = 0; n < 24; ++n) next(Call::Kind::Random);
        i = flower_end;
    }
    EXPECT_TRUE(any_rise_seen);
}

}  // namespace
}  // namespace dizirar8
