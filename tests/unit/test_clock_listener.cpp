// The virtual host's clock listener, which the render tool takes its frames and its
// --at moment from: it hears every move of the clock, in order, and can stop the show
// with exactly the calls made up to a moment.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "app/leaf_pol.h"
#include "platform/virtual/recording.h"
#include "platform/virtual/virtual_host.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

// One pass of the real show; `listener` hears the clock. The calls it made.
std::vector<Call> run_pass(VirtualHost::ClockListener listener, std::vector<std::pair<double, double>>* moves,
                           double close_at = -1) {
    Recording recording;
    VirtualHost host(VirtualHost::Options{.seed = 7, .close_after_pauses = 1});
    host.set_sink(&recording);
    if (close_at >= 0) host.post_close(close_at);
    host.set_clock_listener([&](double from, double to) {
        EXPECT_DOUBLE_EQ(from, host.now()) << "the clock has not moved yet";
        if (moves != nullptr) moves->emplace_back(from, to);
        return !listener || listener(from, to);
    });
    run_show(host);
    return recording.calls;
}

bool is_wait(const Call& call) {
    return call.kind == Call::Kind::TimeOut || call.kind == Call::Kind::WaitABit ||
           call.kind == Call::Kind::Pause;
}

TEST(ClockListener, HearsEveryMoveOfAPassInOrderWithNoGaps) {
    std::vector<std::pair<double, double>> moves;
    const std::vector<Call> calls = run_pass(nullptr, &moves);
    std::size_t waits = 0;
    for (const Call& call : calls) waits += is_wait(call);
    // Each wait moves the clock once when no event comes in between.
    ASSERT_EQ(moves.size(), waits);
    EXPECT_EQ(moves.front().first, 0.0);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        EXPECT_LT(moves[i].first, moves[i].second) << i;
        if (i > 0) {
            EXPECT_EQ(moves[i].first, moves[i - 1].second) << i;
        }
    }
    EXPECT_NEAR(moves.back().second, 54.025, 1e-9);
    EXPECT_NEAR(moves.back().second - moves.back().first, 5.0, 1e-9) << "the pass ends with its Pause";
}

TEST(ClockListener, HearsTheMoveToAnEventInsideAWait) {
    // The close arrives during the first WaitABit: the clock moves to it and stops there.
    std::vector<std::pair<double, double>> all;
    run_pass(nullptr, &all);
    std::size_t first_long = 0;
    while (all[first_long].second - all[first_long].first < 1.0) ++first_long;
    const double start = all[first_long].first;

    std::vector<std::pair<double, double>> moves;
    run_pass(nullptr, &moves, start + 0.5);
    ASSERT_EQ(moves.size(), first_long + 1);
    EXPECT_EQ(moves.back().first, start);
    EXPECT_EQ(moves.back().second, start + 0.5);
}

TEST(ClockListener, EndingTheShowAtAMomentKeepsTheCallsMadeUpToIt) {
    const std::vector<Call> whole = run_pass(nullptr, nullptr);
    for (const double at : {0.0, 0.0125, 10.0, 30.0, 46.9, 49.5}) {
        double stopped_at = -1;
        const std::vector<Call> part = run_pass(
            [&](double from, double to) {
                if (to <= at) return true;
                stopped_at = from;
                return false;
            },
            nullptr);
        EXPECT_LE(stopped_at, at);
        ASSERT_LT(part.size(), whole.size()) << at;
        // The same calls as the whole pass up to the wait that would carry the clock past
        // the moment, and that wait is the last call.
        for (std::size_t i = 0; i < part.size(); ++i) {
            ASSERT_EQ(part[i].kind, whole[i].kind) << at << " call " << i;
            EXPECT_EQ(part[i].drawn.x1, whole[i].drawn.x1) << at << " call " << i;
        }
        EXPECT_TRUE(is_wait(part.back())) << at;
    }
}

}  // namespace
}  // namespace dizirar8
