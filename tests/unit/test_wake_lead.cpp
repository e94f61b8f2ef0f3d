// The Windows short waits' wake lead: it settles where nine wakes in ten come before
// the deadline, whatever the timer's lateness, and stays within its bounds.
#include <gtest/gtest.h>

#include <random>

#include "platform/win32/wake_lead.h"

namespace dizirar8 {
namespace {

TEST(WakeLead, SettlesAtTheLatenessNineWakesInTenStayWithin) {
    const struct {
        const char* timer;
        double first, lowest, highest;  // seconds: the start, the lateness's range
    } timers[] = {
        {"high resolution", 0.0006, 0.00005, 0.0004},
        {"Wine's, in whole milliseconds of its server", 0.0006, 0.0009, 0.0019},
        {"a plain one on the 1 ms tick", 0.0015, 0.0, 0.001},
    };
    for (const auto& t : timers) {
        SCOPED_TRACE(t.timer);
        WakeLead lead(t.first);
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
        const double p90 = t.lowest + 0.9 * (t.highest - t.lowest);
        EXPECT_NEAR(lead.lead(), p90, 0.1 * (t.highest - t.lowest));
        EXPECT_NEAR(late / 1881.0, 0.1, 0.05);
    }
}

TEST(WakeLead, StaysWithinItsBounds) {
    WakeLead busy(0.001);
    for (int i = 0; i < 10000; ++i) busy.observe(0.05);  // a very busy machine
    EXPECT_EQ(busy.lead(), WakeLead::kMost);
    WakeLead early(0.001);
    for (int i = 0; i < 10000; ++i) early.observe(-0.001);
    EXPECT_EQ(early.lead(), 0.0);
    EXPECT_EQ(WakeLead(1.0).lead(), WakeLead::kMost);
    EXPECT_EQ(WakeLead(-1.0).lead(), 0.0);
}

}  // namespace
}  // namespace dizirar8
