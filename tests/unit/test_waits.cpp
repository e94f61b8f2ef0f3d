// The pacing waits on the virtual clock, and the real sleep the screens end them with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <deque>

#include "show_fixture.h"
#include "surface/system/display_waits.h"
#include "surface/system/monotonic.h"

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

// A display whose library, like XCB, reads what the display sent into a queue of its
// own while it flushes: the socket shows nothing more, and the window reads the
// library only when a wait says the display may have sent something. A key that came
// during a flush ends the show.
class QueueingDisplay : public WaitedDisplay {
public:
    QueueingDisplay() {
        if (::pipe(m_socket) != 0) m_socket[0] = m_socket[1] = -1;
    }
    ~QueueingDisplay() override {
        ::close(m_socket[0]);
        ::close(m_socket[1]);
    }
    bool is_open() const override { return m_open; }
    int pump() override {
        if (!m_open) return 0;
        if (m_read_due) take_from_library();
        m_read_due = false;
        if (!m_handled.empty()) close();
        return m_open ? 1 : 0;
    }
    void close() override { m_open = false; }
    void flush() override {
        if (++flushes == key_in_flush) m_library.push_back('k');
    }
    int fd() const override { return m_socket[0]; }
    void may_have_sent() override { m_read_due = true; }
    bool has_queued() override {
        take_from_library();
        return !m_handled.empty();
    }

    int flushes = 0;
    // The flush that brings the key, counted from 1.
    int key_in_flush = 1;

private:
    void take_from_library() {
        while (!m_library.empty()) {
            m_handled.push_back(m_library.front());
            m_library.pop_front();
        }
    }

    int m_socket[2];
    bool m_open = true;
    bool m_read_due = false;
    std::deque<char> m_library, m_handled;
};

TEST(Waits, ALongWaitHandlesWhatTheLibraryReadWhileFlushing) {
    // The key comes with the first flush of the wait, or with a later one.
    for (const int flush : {1, 3}) {
        SCOPED_TRACE("the key read in flush " + std::to_string(flush));
        QueueingDisplay display;
        display.key_in_flush = flush;
        const double start = monotonic_now();
        if (flush > 1) {
            // Flushes with nothing read, then the key: short waits in between.
            for (int k = 1; k < flush; ++k) pump_on(display, monotonic_now() + 0.01);
        }
        EXPECT_FALSE(pump_on(display, monotonic_now() + 10.0)) << "a wait cut short said it ran to its end";
        EXPECT_FALSE(display.is_open()) << "the key was not handled";
        EXPECT_LT(monotonic_now() - start, 5.0) << "the wait slept on with the key in the library's queue";
    }
}

TEST(Waits, RunToTheirDeadlineOnlyOnAnOpenDisplay) {
    // What a window marks its picture current as of: a reading at or past the deadline
    // when the wait ran its course, nothing when the window was closed.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        for (const auto wait : {&sleep_on, &pump_on}) {
            QueueingDisplay display;
            display.key_in_flush = 0;  // no key comes
            if (!open) display.close();
            const double deadline = monotonic_now() + 0.02;
            const std::optional<double> current = wait(display, deadline);
            EXPECT_EQ(current.has_value(), open);
            if (current) {
                EXPECT_GE(*current, deadline);
            }
            EXPECT_EQ(display.is_open(), open);
            EXPECT_LT(monotonic_now() - deadline, 5.0);
        }
    }
}

}  // namespace
}  // namespace dizirar8
