// Start-up and the show cycle, run whole on the virtual host.
#include <gtest/gtest.h>

#include <cmath>

#include "app/leaf_pol.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

using K = Call::Kind;

// Runs the program's entry until the window closes after `passes` passes.
struct Program {
    explicit Program(int passes, std::uint32_t seed = 1)
        : host(VirtualHost::Options{.seed = seed, .close_after_pauses = passes}) {
        host.set_sink(&recording);
    }
    // True when the show ended through EndProgram rather than by returning.
    bool run() { return run_show(host); }
    std::vector<K> non_drawing_kinds() const {
        std::vector<K> out;
        for (const Call& c : recording.calls)
            if (trace_line(c).empty()) out.push_back(c.kind);
        return out;
    }
    Recording recording;
    VirtualHost host;
};

// One letter for each scene's first drawing and for its end: B the background, V the
// vines' first stroke, D the big heart's disc, S the ring's dot, Z the Pause that ends
// the ring.
std::string scenes(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        if (c.kind == K::BackColor) out += 'B';
        if (c.kind == K::Line && !out.empty() && out.back() == 'B') out += 'V';
        if (c.kind == K::Circle && c.drawn.r == 138) out += 'D';
        if (c.kind == K::PSet) out += 'S';
        if (c.kind == K::Pause) out += 'Z';
    }
    return out;
}

TEST(Cycle, RunsEachPassInOrderAndEndsWhenTheWindowCloses) {
    Program program(2);
    EXPECT_FALSE(program.run());
    const auto& calls = program.recording.calls;
    EXPECT_EQ(scenes(calls), "BVDSZBVDSZ");
    // Input is handled between the scenes: a pump just before each disc and each dot.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        if ((calls[i].kind == K::Circle && calls[i].drawn.r == 138) || calls[i].kind == K::PSet) {
            EXPECT_EQ(calls[i - 1].kind, K::Pump) << "before call " << i;
        }
    }
    // The window closes as the second Pause ends: the pump after the ring, the test at
    // the top of the cycle and the pump after the cycle follow, and nothing else.
    const std::string all = skeleton(calls);
    EXPECT_EQ(all.substr(all.rfind('Z')), "ZPPP");
    EXPECT_EQ(program.recording.count(K::Random), 2u * 1741);
    EXPECT_EQ(program.recording.count(K::TimeOut), 2u * 1881);
    // Start-up: loaded, placed, scaled and shown before the cursor goes; seeded once.
    const std::vector<K> kinds = program.non_drawing_kinds();
    const std::vector<K> start(kinds.begin(), kinds.begin() + 6);
    EXPECT_EQ(start, (std::vector<K>{K::Load, K::Bounds, K::Scale, K::Show, K::ShowCursor, K::SeedRandom}));
    EXPECT_EQ(program.recording.count(K::SeedRandom), 1u);
    EXPECT_EQ(program.recording.of_kind(K::ShowCursor).at(0).arg, 0);
}

TEST(Cycle, PacesAPassWithItsWaits) {
    Program program(1);
    program.run();
    // 1,881 short waits, 2 s and 5 s: 54.025 s of waiting and nothing else on this clock.
    EXPECT_NEAR(program.host.now(), 1881 * 0.025 + 2 + 5, 1e-9);
}

TEST(Cycle, ClearsEachPassToARandomPaletteColourFromItsOwnRandomNumber) {
    Program program(3, 99);
    program.run();
    const auto& calls = program.recording.calls;
    int clears = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != K::BackColor) continue;
        ++clears;
        ASSERT_EQ(calls[i - 1].kind, K::Random);
        EXPECT_EQ(calls[i].drawn.pen.color,
                  PaletteColor(static_cast<std::int16_t>(std::floor(calls[i - 1].value * 16.0))));
    }
    EXPECT_EQ(clears, 3);
}

// Each pass relies on the drawing settings the one before it left, and the next
// cycle's vines on what the ring left.
TEST(Cycle, CarriesTheDrawingStateFromPassToPass) {
    Program program(2);
    program.run();
    const auto& calls = program.recording.calls;
    int passes_seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.kind == K::Circle && c.drawn.r == 138) {
            EXPECT_EQ(c.drawn.pen.color, 0x808000u) << "the disc is outlined in the olive the flowers leave";
            EXPECT_EQ(c.drawn.pen.width, 1);
            EXPECT_EQ(c.drawn.fill, 0xffffffu);
        }
        if (c.kind == K::PSet) {
            EXPECT_EQ(c.drawn.pen.color, 0xff0000u);
        }
        if (c.kind == K::BackColor) {
            ++passes_seen;
            // The first stem of the pass is drawn with the width the ring left.
            std::size_t j = i;
            while (calls[j].kind != K::Line) ++j;
            EXPECT_EQ(calls[j].drawn.pen.width, 1);
            EXPECT_EQ(calls[j].drawn.pen.style, kSolid);
        }
    }
    EXPECT_EQ(passes_seen, 2);
}

TEST(Cycle, SecondPassDrawsTheSameShapesWithNewRandomNumbers) {
    Program program(2);
    program.run();
    const auto randoms = program.recording.of_kind(K::Random);
    ASSERT_EQ(randoms.size(), 2u * 1741);
    bool differs = false;
    for (std::size_t i = 0; i < 1741; ++i) differs = differs || randoms[i].value != randoms[i + 1741].value;
    EXPECT_TRUE(differs);
}

TEST(StartUp, ASecondCopyEndsQuietlyWithoutShowingAnything) {
    VirtualHost host(VirtualHost::Options{.previous_instance = true});
    Recording recording;
    host.set_sink(&recording);
    run_show(host);
    ASSERT_EQ(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls[0].kind, K::Load);
    EXPECT_EQ(recording.calls[1].kind, K::Unload);
}

TEST(StartUp, TheSameSeedGivesTheSameShow) {
    Program first(1, 5), second(1, 5);
    first.run();
    second.run();
    ASSERT_EQ(first.recording.calls.size(), second.recording.calls.size());
    for (std::size_t i = 0; i < first.recording.calls.size(); ++i)
        ASSERT_EQ(trace_line(first.recording.calls[i]), trace_line(second.recording.calls[i]))
            << "call " << i;
}

// A window closed by the system ends the show at the next test at the top of the
// cycle; the rest of the pass runs out at once, without waiting or drawing.
TEST(StartUp, AWindowClosedByTheSystemEndsTheCycleWithoutWaiting) {
    Program program(0);
    program.host.post_close(10.0);
    EXPECT_FALSE(program.run());
    // Noticed at the next pump, at most fourteen short waits later; no wait after it.
    EXPECT_GE(program.host.now(), 10.0);
    EXPECT_LE(program.host.now(), 10.0 + 14 * 0.025 + 1e-9);
    EXPECT_EQ(program.recording.count(K::BackColor), 1u);
    EXPECT_EQ(program.recording.count(K::EndProgram), 0u);
    const std::string tail =
        skeleton(program.recording.calls).substr(skeleton(program.recording.calls).size() - 3);
    EXPECT_EQ(tail, "PPP") << "the pass's last pump, the test at the top, and the one after the cycle";
}

}  // namespace
}  // namespace dizirar8
