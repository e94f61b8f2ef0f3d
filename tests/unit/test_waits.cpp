// The pacing waits on the virtual clock.
#include <gtest/gtest.h>

#include "show_fixture.h"

namespace dizirar8 {
namespace {

TEST(Waits, LastTheirOwnLengthAtAnyTimeOfDayAndAcrossMidnight) {
    const struct {
        const char* name;
        void (DiziRar8::*wait)();
        double seconds;
        Call::Kind kind;
    } waits[] = {
        {"TimeOut", &DiziRar8::TimeOut, 0.025, Call::Kind::TimeOut},
        {"WaitABit", &DiziRar8::WaitABit, 2, Call::Kind::WaitABit},
        {"Pause", &DiziRar8::Pause, 5, Call::Kind::Pause},
    };
    const double starts[] = {0, 12 * 3600.0, 86400 - 0.01, 86400 - 1, 86400 - 4.999};
    for (const auto& w : waits) {
        for (const double start : starts) {
            ShowUnderTest show(VirtualHost::Options{.clock_start = start});
            const double before = show.host.now();
            const float clock_before = show.host.ClockSeconds();
            (show.window.*w.wait)();
            EXPECT_GE(show.host.now() - before, w.seconds) << w.name << " from " << start;
            EXPECT_NEAR(show.host.now() - before, w.seconds, 1e-12) << w.name << " from " << start;
            // The clock of the day falls back to 0 at midnight; the wait does not care.
            if (start + w.seconds >= 86400) {
                EXPECT_LT(show.host.ClockSeconds(), clock_before) << w.name;
            }
            ASSERT_EQ(show.recording.calls.size(), 1u) << "a wait is noted once; its own pumps are not";
            EXPECT_EQ(show.recording.calls[0].kind, w.kind);
        }
    }
}

TEST(Waits, TimeOutHandlesNoEvents) {
    ShowUnderTest show;
    show.host.post_key(0.01, 'x');
    EXPECT_FALSE(show.ends_program([&] { show.window.TimeOut(); }));
    // The key is still waiting for the next pump.
    EXPECT_TRUE(show.ends_program([&] { show.host.PumpEvents(); }));
}

TEST(Waits, ReturnAtOnceOnceTheWindowIsClosed) {
    ShowUnderTest show;
    show.host.post_close(0.5);
    show.window.Pause();
    EXPECT_DOUBLE_EQ(show.host.now(), 0.5);
    show.window.TimeOut();
    show.window.WaitABit();
    EXPECT_DOUBLE_EQ(show.host.now(), 0.5);
    EXPECT_EQ(show.host.PumpEvents(), 0);
}

}  // namespace
}  // namespace dizirar8
