// The short waits' wake lead: it settles where the share of wakes asked for (nine in ten
// on Windows, a quarter on Linux) come before the deadline, whatever the timer's
// lateness, and stays within its bounds.
#include <gtest/gtest.h>

#include <random>

#include "platform/wake_lead.h"

namespace dizirar8 {
namespace {

TEST(WakeLead, SettlesAtTheLatenessTheShareAskedForStaysWithin) {
    const struct {
        const char* timer;
        double first, lowest, highest;  // seconds: the start, the lateness's range
        double quantile, most;
    } timers[] = {
        {"high resolution", 0.0006, 0.00005, 0.0004, 0.9, 0.002},
        {"Wine's, in whole milliseconds of its server", 0.0006, 0.0009, 0.0019, 0.9, 0.002},
        {"a plain one on the 1 ms tick", 0.0015, 0.0, 0.001, 0.9, 0.002},
        {"Linux's on a busy machine, a quarter of the wakes", 0.0001, 0.00005, 0.00045, 0.25, 0.0005},
    };
    for (const auto& t : timers) {
        SCOPED_TRACE(t.timer);
        WakeLead lead(t.first, t.quantile, t.most);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> lateness(t.lowest, t.highest);
        // A pass's worth of wakes, then how the settled lead does over another.
        for (int i = 0; i < 1881; ++i) lead.observe(lateness(random));
        int late = 0;
        for (int i = 0; i < 1881; ++i) {
            const double woke = lateness(random);
            if (woke > lead.lead()) ++late;
            lead.observe(woke);
        }
        const double quantile = t.lowest + t.quantile * (t.highest - t.lowest);
        EXPECT_NEAR(lead.lead(), quantile, 0.1 * (t.highest - t.lowest));
        EXPECT_NEAR(late / 1881.0, 1.0 - t.quantile, 0.05);
    }
}

TEST(WakeLead, StaysWithinItsBounds) {
    WakeLead busy(0.001, 0.9, 0.002);
    for (int i = 0; i < 10000; ++i) busy.observe(0.05);  // a very busy machine
    EXPECT_EQ(busy.lead(), busy.most());
    WakeLead early(0.001, 0.9, 0.002);
    for (int i = 0; i < 10000; ++i) early.observe(-0.001);
    EXPECT_EQ(early.lead(), 0.0);
    EXPECT_EQ(WakeLead(1.0, 0.9, 0.002).lead(), 0.002);
    EXPECT_EQ(WakeLead(-1.0, 0.9, 0.002).lead(), 0.0);
}

}  // namespace
}  // namespace dizirar8
