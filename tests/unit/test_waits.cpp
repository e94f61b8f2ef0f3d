// The pacing waits on the virtual clock, and the real sleep the screens end them with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "platform/posix/monotonic.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

TEST(Waits, LastTheirOwnLength) {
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
    for (const auto& w : waits) {
        ShowUnderTest show;
        const double before = show.host.now();
        (show.window.*w.wait)();
        EXPECT_GE(show.host.now() - before, w.seconds) << w.name;
        EXPECT_NEAR(show.host.now() - before, w.seconds, 1e-12) << w.name;
        ASSERT_EQ(show.recording.calls.size(), 1u) << "a wait is noted once; its own pumps are not";
        EXPECT_EQ(show.recording.calls[0].kind, w.kind);
    }
}

TEST(Waits, TimeOutHandlesNoEvents) {
    ShowUnderTest show;
    show.host.post_key(0.01);
    EXPECT_FALSE(show.ends_program([&] { show.window.TimeOut(); }));
    // The key is still waiting for the next pump.
    EXPECT_TRUE(show.ends_program([&] { show.driver.PumpEvents(); }));
}

TEST(Waits, ReturnAtOnceOnceTheWindowIsClosed) {
    ShowUnderTest show;
    show.host.post_close(0.5);
    show.window.Pause();
    EXPECT_DOUBLE_EQ(show.host.now(), 0.5);
    show.window.TimeOut();
    show.window.WaitABit();
    EXPECT_DOUBLE_EQ(show.host.now(), 0.5);
    EXPECT_EQ(show.driver.PumpEvents(), 0);
}

volatile sig_atomic_t g_alarmed = 0;

extern "C" void note_alarm(int) {
    g_alarmed = 1;
}

bool alarmed() {
    return g_alarmed != 0;
}

TEST(RealSleep, NeverEndsEarlyWhicheverWayItWakes) {
    // Fixed margins of 0 to 1 ms, longer than some sleeps, and the learnt one.
    const double ways[] = {0.0, 0.0001, 0.001, kLearnt};
    const double lengths[] = {-0.001, 0.0, 0.00005, 0.0005, 0.003};
    for (const double early : ways) {
        for (const double length : lengths) {
            const double deadline = monotonic_now() + length;
            EXPECT_TRUE(sleep_until_monotonic(deadline, nullptr, early));
            EXPECT_GE(monotonic_now(), deadline) << "woken " << early << " s early, for " << length << " s";
        }
    }
}

TEST(RealSleep, EndsAsSoonAsItIsToldToOrASignalHandlerRan) {
    g_alarmed = 1;
    const double start = monotonic_now();
    EXPECT_FALSE(sleep_until_monotonic(start + 10, alarmed));
    EXPECT_LT(monotonic_now() - start, 1.0);

    // Installed as the end signals are, with SA_RESTART: the sleep must end all the same.
    struct sigaction action {
    }, previous{};
    action.sa_handler = note_alarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    g_alarmed = 0;
    itimerval in_a_moment{};
    in_a_moment.it_value.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &in_a_moment, nullptr), 0);
    const double asleep = monotonic_now();
    EXPECT_FALSE(sleep_until_monotonic(asleep + 10, alarmed));
    EXPECT_LT(monotonic_now() - asleep, 5.0) << "the signal did not cut the sleep short";
    sigaction(SIGALRM, &previous, nullptr);
}

// Sleeps that fail as they do under a preload that fakes the clock: every sleep to a
// moment is refused, and in the second case every sleep for a length too. The wait
// still ends on time, by sleeping, not by asking again at once: a few calls per
// sleep, where spinning would make hundreds of thousands.
int g_sleep_calls = 0;

TEST(RealSleep, SleepsAllTheSameWhenTheSystemsSleepsFail) {
    const struct {
        const char* name;
        int (*until)(const timespec&);
        int (*lasting)(const timespec&);
    } cases[] = {
        {"a moment is refused",
         [](const timespec&) {
             ++g_sleep_calls;
             return EINVAL;
         },
         [](const timespec& length) {
             ++g_sleep_calls;
             return nanosleep(&length, nullptr) == 0 ? 0 : errno;
         }},
        {"every sleep is refused",
         [](const timespec&) {
             ++g_sleep_calls;
             return EINVAL;
         },
         [](const timespec&) {
             ++g_sleep_calls;
             return ENOSYS;
         }},
    };
    for (const auto& c : cases) {
        for (const double early : {0.0, 0.001, kLearnt}) {
            SCOPED_TRACE(c.name);
            const SleepCalls real = replace_sleep_calls({c.until, c.lasting});
            g_sleep_calls = 0;
            const double deadline = monotonic_now() + 0.05;
            const bool ended = sleep_until_monotonic(deadline, nullptr, early);
            const double woke = monotonic_now();
            replace_sleep_calls(real);
            EXPECT_TRUE(ended);
            EXPECT_GE(woke, deadline);
            EXPECT_LT(woke - deadline, 1.0);
            EXPECT_LE(g_sleep_calls, 40) << "woken " << early << " s early";
        }
    }
}

// A window on the real clock whose input comes only with a poll: like a display
// library that reads what was sent into a queue of its own while it flushes, so that
// the wait does not see it. `key_after_wakes` wakes of a pumping wait bring a key.
class QueueingBackend : public Backend, public Services, private EventHandlers {
public:
    void open(const WindowDesign&) override { m_open = true; }
    void set_corners(float, float, float, float) override {}
    void show() override {}
    void close() override { m_open = false; }
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_surface; }
    void show_cursor(bool) override {}
    bool poll(InputSink& sink) override {
        ++polls;
        if (key_after_wakes > 0 && wakes >= key_after_wakes) sink.take(Input{.kind = Input::Kind::Key});
        return false;
    }
    void present() override { ++presents; }
    bool wait(double deadline, Wait which) override {
        if (which == Wait::TimeOut) {
            sleep_until_monotonic(deadline);
        } else {
            // Woken for something that may have come, well before the deadline.
            ++wakes;
            sleep_until_monotonic(std::min(deadline, monotonic_now() + 0.001));
        }
        return true;
    }
    std::optional<std::string> failure() const override { return std::nullopt; }

    float NextRandom() override { return 0; }
    void SeedRandom() override {}
    bool PreviousInstanceRunning() override { return false; }
    double monotonic_seconds() override { return monotonic_now(); }

    void KeyDown() override { driver.end(); }
    void MouseDown() override {}
    void MouseMove(float, float) override {}

    int key_after_wakes = 0;
    int wakes = 0, polls = 0, presents = 0;
    Driver driver{*this, *this};
    EventHandlers& handlers() { return *this; }

private:
    bool m_open = false;
    RecordingSurface m_surface;
};

TEST(Waits, APumpingWaitPollsAfterEveryWakeAndEndsOnWhatThePollBrings) {
    for (const int wakes : {1, 3}) {
        SCOPED_TRACE("the key after wake " + std::to_string(wakes));
        QueueingBackend window;
        window.key_after_wakes = wakes;
        window.driver.load(window.handlers(), WindowDesign{});
        const double start = monotonic_now();
        bool ended = false;
        try {
            window.driver.wait(Wait::Pause, start + 10.0);
        } catch (const EndOfShow&) {
            ended = true;
        }
        EXPECT_TRUE(ended) << "the key was not acted on";
        EXPECT_EQ(window.wakes, wakes);
        EXPECT_FALSE(window.is_open()) << "the end left the window";
        EXPECT_LT(monotonic_now() - start, 5.0) << "the wait slept on with the key in the queue";
    }
}

TEST(Waits, PushFirstAndRunToTheirDeadlineOnlyOnAnOpenWindow) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        for (const Wait which : {Wait::TimeOut, Wait::WaitABit}) {
            QueueingBackend window;
            window.driver.load(window.handlers(), WindowDesign{});
            if (!open) window.close();
            const double deadline = monotonic_now() + 0.02;
            window.driver.wait(which, deadline);
            if (open) {
                EXPECT_GE(monotonic_now(), deadline);
                EXPECT_GE(window.presents, 1) << "no push as the wait began";
            } else {
                EXPECT_LT(monotonic_now(), deadline) << "a closed window waited";
                EXPECT_EQ(window.polls, 0);
                EXPECT_EQ(window.presents, 0);
            }
        }
    }
}

}  // namespace
}  // namespace dizirar8
