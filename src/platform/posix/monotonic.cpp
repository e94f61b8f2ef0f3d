// The monotonic clock, and sleeps that a file descriptor (the end signals' pipe, a
// window system's connection) can cut short.
#include "platform/posix/monotonic.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/wake_lead.h"

namespace dizirar8 {

namespace {

// The shortest timespec not shorter than `seconds`, a duration or a moment on the
// clock; within 0 and some thirty years, so that an absurd value cannot overflow.
timespec timespec_at_least(double seconds) {
    seconds = std::clamp(seconds, 0.0, 1e9);
    double whole = std::floor(seconds);
    long nanos = static_cast<long>(std::ceil((seconds - whole) * 1e9));
    if (nanos >= 1000000000L) {
        whole += 1.0;
        nanos -= 1000000000L;
    }
    return timespec{static_cast<time_t>(whole), nanos};
}

// How early to ask the kernel to wake this process: the time by which it has lately
// woken the process late in a quarter of its sleeps. Most wakes then come a little
// late, and few early enough to leave much clock to watch.
WakeLead g_lateness(0.0001, 0.25, 0.0005);

int sleep_until(const timespec& at) {
    return ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

int sleep_lasting(const timespec& length) {
    return ::nanosleep(&length, nullptr) == 0 ? 0 : errno;
}

SleepCalls g_sleeps{sleep_until, sleep_lasting};

// Sleeps until about `wake_at`: 0, or the error of a sleep that failed (EINTR when a
// signal's handler ran). A sleep to a moment that fails is made for the length left
// instead, and one that fails too by a poll with nothing to watch, so that a failing
// sleep never turns the wait into spinning on the clock.
int sleep_towards(double wake_at) {
    const int until = g_sleeps.until(timespec_at_least(wake_at));
    if (until == 0 || until == EINTR) return until;
    const timespec left = timespec_at_least(wake_at - monotonic_now());
    const int lasting = g_sleeps.lasting(left);
    if (lasting == 0 || lasting == EINTR) return lasting;
    if (::ppoll(nullptr, 0, &left, nullptr) == 0) return 0;
    return errno;
}

}  // namespace

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void wake_on_time() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

bool sleep_until_monotonic(double deadline, bool (*cut_short)(), double wake_early) {
    const bool learning = wake_early < 0;
    for (;;) {
        if (cut_short != nullptr && cut_short()) return false;
        const double early = learning ? g_lateness.lead() : wake_early;
        const double now = monotonic_now();
        if (now >= deadline) return true;
        if (deadline - now <= early) continue;
        const double wake_at = deadline - early;
        // A plain sleep to a moment on the clock: it costs the kernel less than a poll
        // with a time-out, and is woken sooner after its moment; a signal's handler
        // cuts it short.
        if (sleep_towards(wake_at) == 0 && learning) g_lateness.observe(monotonic_now() - wake_at);
    }
}

SleepCalls replace_sleep_calls(SleepCalls calls) {
    const SleepCalls previous = g_sleeps;
    g_sleeps = calls;
    return previous;
}

bool wait_readable(const int* fds, int count, double deadline) {
    pollfd polled[8];
    count = std::min(count, 8);
    for (int i = 0; i < count; ++i) polled[i] = pollfd{fds[i], POLLIN, 0};
    for (;;) {
        timespec timeout{};
        timespec* limit = nullptr;
        if (deadline >= 0) {
            timeout = timespec_at_least(deadline - monotonic_now());
            limit = &timeout;
        }
        const int ready = ::ppoll(polled, static_cast<nfds_t>(count), limit, nullptr);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
        // A signal's handler ran; what it wrote shows up at the next poll.
    }
}

}  // namespace dizirar8
