#include "surface/monotonic.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cmath>

namespace dizirar8 {

namespace {

// How long before its target a wait stops sleeping and watches the clock.
constexpr double kWakeUpMargin = 0.00015;

// The earliest timespec not before `seconds`.
timespec timespec_at_or_after(double seconds) {
    double whole = std::floor(seconds);
    long nanos = static_cast<long>(std::ceil((seconds - whole) * 1e9));
    if (nanos >= 1000000000L) {
        whole += 1.0;
        nanos -= 1000000000L;
    }
    return timespec{static_cast<time_t>(whole), nanos};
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

void sleep_until_monotonic(double deadline) {
    for (;;) {
        const double now = monotonic_now();
        if (now >= deadline) return;
        // A pass has 1,881 short waits: a tenth of a millisecond of waking up late
        // each would add up.
        if (deadline - now <= kWakeUpMargin) continue;
        // Never more than an hour at a time, so that an absurd deadline cannot overflow.
        const timespec until = timespec_at_or_after(std::min(deadline - kWakeUpMargin, now + 3600.0));
        // A signal cuts the sleep short (EINTR); the loop simply sleeps on.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
}

}  // namespace dizirar8
