// Exit on user input, with scripted events on the virtual host.
#include <gtest/gtest.h>

#include <optional>

#include "app/leaf_pol.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

using K = Call::Kind;

// Posts keys, buttons, wheel steps and moves to a virtual host at chosen times and checks which of
// them end the show, at which call, and what the exit does. Some cases build a ShowUnderTest and
// pump it by hand, with ends_program telling whether that pump ended it. The others build an
// InputRun, post their input first, then run the whole program and read the recorded calls and the
// host's clock. Each case has a show of its own, since the first move leaves a reference position
// in the state.
struct Point {
    float x, y;
};

// The pointer paths, one move at a time: the move whose pump ends the show, if any.
TEST(ExitOnMouseMove, EndsOnlyBeyondTwoUnitsFromTheFirstPositionOnEitherAxis) {
    const struct {
        const char* name;
        std::vector<Point> moves;
        // Zero-based index into moves, so 3 means the fourth one; empty means the show outlives
        // the whole path.
        std::optional<std::size_t> ends_at;
    } cases[] = {
        {"first move anywhere only records", {{300, -239}}, std::nullopt},
        {"first move far off, then still", {{-320, 240}, {-320, 240}}, std::nullopt},
        {"exactly 2 right stays", {{0, 0}, {2, 0}}, std::nullopt},
        {"exactly 2 down stays", {{10, 10}, {10, 8}}, std::nullopt},
        {"2 right and 2 up stays", {{0, 0}, {2, 2}}, std::nullopt},
        {"2 left and 2 down stays", {{5.5f, -3.25f}, {3.5f, -5.25f}}, std::nullopt},
        {"back and forth within 2 stays", {{0, 0}, {2, 0}, {-2, 0}, {0, 2}, {0, -2}}, std::nullopt},
        {"three moves of 1 end on the third", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 3},
        {"just over 2 right ends", {{0, 0}, {2.0001f, 0}}, 1},
        {"just over 2 up ends", {{0, 0}, {0, 2.0001f}}, 1},
        {"just over 2 left ends", {{100, 50}, {97.9999f, 50}}, 1},
        {"just over 2 down ends", {{100, 50}, {100, 47.9999f}}, 1},
    };
    for (const auto& c : cases) {
        ShowUnderTest show;
        std::optional<std::size_t> ended;
        for (std::size_t i = 0; i < c.moves.size() && !ended; ++i) {
            // Posted for the host's present time, so that the pump on the next line finds it due.
            show.host.post_move(show.host.now(), c.moves[i].x, c.moves[i].y);
            if (show.ends_program([&] { show.driver.PumpEvents(); })) ended = i;
        }
        EXPECT_EQ(ended, c.ends_at) << c.name;
        // Every path has at least one move, so the reference must be set; checked before it is
        // dereferenced below.
        ASSERT_TRUE(show.state.LastX.has_value()) << c.name;
        // The reference never follows the pointer.
        EXPECT_EQ(*show.state.LastX, c.moves[0].x) << c.name;
        EXPECT_EQ(*show.state.LastY, c.moves[0].y) << c.name;
    }
}

// Empty is not the same as 0, 0: a first move to the origin must still record a position.
TEST(ExitOnMouseMove, KeepsTheReferenceEmptyUntilTheFirstMove) {
    ShowUnderTest show;
    show.driver.PumpEvents();
    EXPECT_FALSE(show.state.LastX.has_value());
    EXPECT_FALSE(show.state.LastY.has_value());
}

TEST(ExitOnInput, AKeyOrAButtonEndsButAWheelStepDoesNot) {
    // Which key or button, and the shift state, are the platform's: none reaches the show.
    const struct {
        const char* name;
        // A pointer to member lets each row name its own post call; all three take just the time.
        void (VirtualHost::*post)(double);
        bool ends;
    } cases[] = {
        {"key", &VirtualHost::post_key, true},
        {"button", &VirtualHost::post_button, true},
        {"wheel", &VirtualHost::post_wheel, false},
    };
    for (const auto& c : cases) {
        ShowUnderTest show;
        (show.host.*c.post)(0);
        EXPECT_EQ(show.ends_program([&] { show.driver.PumpEvents(); }), c.ends) << c.name;
    }
}

// The program's entry with scripted input; the calls it made.
struct InputRun {
    VirtualHost host;
    Recording recording;
    bool ended = false;
    // The host is handed the address of this object's own recording, so a run has to stay where it
    // was built.
    explicit InputRun(VirtualHost::Options options = {}) : host(options) { host.set_sink(&recording); }
    void run() { ended = run_show(host); }
    // The calls after the last trace call (the exit's own), and that last trace call.
    std::vector<K> exit_calls() const {
        std::vector<K> out;
        // Walks back from the end while calls have no trace line, which leaves i one past the last
        // that has one. After a Pump, then ShowCursor, Unload and EndProgram, i stops behind the
        // Pump and those three are returned in order.
        std::size_t i = recording.calls.size();
        while (i > 0 && trace_line(recording.calls[i - 1]).empty()) --i;
        for (; i < recording.calls.size(); ++i) out.push_back(recording.calls[i].kind);
        return out;
    }
    K last_trace_kind() const {
        // i stays one ahead of the index it reads, because an unsigned counter could not go below
        // 0 to end the loop.
        for (std::size_t i = recording.calls.size(); i > 0; --i)
            if (!trace_line(recording.calls[i - 1]).empty()) return recording.calls[i - 1].kind;
        // Reached when no call has a trace line; no case expects this kind, so such a run fails
        // its comparison.
        return K::Load;
    }
};

const std::vector<K> kCleanExit = {K::ShowCursor, K::Unload, K::EndProgram};

TEST(ExitOnInput, AKeyDuringATimeOutEndsAtTheNextPumpWithNothingDrawnAfter) {
    InputRun run;
    // The first vine's segments run from 0 to 0.35 s with no pump between them.
    run.host.post_key(0.01);
    run.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_calls(), kCleanExit);
    EXPECT_EQ(run.recording.of_kind(K::ShowCursor).back().arg, -1);
    EXPECT_EQ(run.last_trace_kind(), K::Pump);
    // All seven segments of the first vine were drawn: fourteen waits went by first.
    EXPECT_EQ(run.recording.count(K::TimeOut), 14u);
    EXPECT_EQ(run.recording.count(K::Line), 14u);
    // Fourteen waits in 0.35 s come to 0.025 s each on average; the key posted at 0.01 cuts none
    // of them short.
    EXPECT_NEAR(run.host.now(), 0.35, 1e-9);
}

TEST(ExitOnInput, AKeyDuringPauseEndsInsideThePause) {
    InputRun run;
    // A pass's Pause runs from 49.025 s to 54.025 s.
    run.host.post_key(51.0);
    run.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_calls(), kCleanExit);
    EXPECT_EQ(run.last_trace_kind(), K::Pause);
    // The clock stops at the key, 1.975 s into the Pause, with the remaining 3.025 s not waited
    // out.
    EXPECT_DOUBLE_EQ(run.host.now(), 51.0);
}

TEST(ExitOnInput, AMoveDuringWaitABitEndsInsideIt) {
    InputRun run;
    // This move only records the reference; the next is 2.5 away on y, over the limit of 2, and
    // ends the show.
    run.host.post_move(45.5, 0, 0);
    run.host.post_move(46.0, 0, 2.5f);
    run.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.last_trace_kind(), K::WaitABit);
    EXPECT_DOUBLE_EQ(run.host.now(), 46.0);
}

TEST(ExitOnInput, AKeyBeforeTheFirstPassEndsAtTheTopOfTheCycleWithNoSceneDrawn) {
    InputRun run;
    run.host.post_key(0);
    run.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(skeleton(run.recording.calls), "P");
    EXPECT_EQ(run.recording.count(K::BackColor), 0u);
    EXPECT_EQ(run.exit_calls(), kCleanExit);
}

TEST(ExitOnInput, TheCursorComesBackBeforeTheWindowGoesOnEveryExit) {
    const struct {
        const char* name;
        void (*post)(VirtualHost&);
    } exits[] = {
        {"key", [](VirtualHost& h) { h.post_key(3.3); }},
        {"button", [](VirtualHost& h) { h.post_button(20.0); }},
        {"move",
         [](VirtualHost& h) {
             // The pointer goes from y 1 to y -3, 4 units with x unchanged, so one axis is enough.
             h.post_move(0, 1, 1);
             h.post_move(47.1, 1, -3);
         }},
    };
    for (const auto& e : exits) {
        InputRun run;
        e.post(run.host);
        run.run();
        ASSERT_TRUE(run.ended) << e.name;
        EXPECT_EQ(run.exit_calls(), kCleanExit) << e.name;
        const auto cursor = run.recording.of_kind(K::ShowCursor);
        // One call hides the cursor at the start and one brings it back; the count must hold
        // before both are indexed.
        ASSERT_EQ(cursor.size(), 2u) << e.name;
        EXPECT_EQ(cursor[0].arg, 0) << e.name;
        EXPECT_EQ(cursor[1].arg, -1) << e.name;
    }
}

}  // namespace
}  // namespace dizirar8
