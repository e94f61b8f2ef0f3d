// The monotonic clock, and sleeps that a file descriptor (the end signals' pipe, a
// window system's connection) can cut short.
#include "surface/system/monotonic.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace dizirar8 {

namespace {

// The shortest timespec not shorter than `seconds` (>= 0), at most an hour so that an
// absurd deadline cannot overflow.
timespec duration_at_least(double seconds) {
    seconds = std::clamp(seconds, 0.0, 3600.0);
    double whole = std::floor(seconds);
    long nanos = static_cast<long>(std::ceil((seconds - whole) * 1e9));
    if (nanos >= 1000000000L) {
        whole += 1.0;
        nanos -= 1000000000L;
    }
    return timespec{static_cast<time_t>(whole), nanos};
}

// How late the kernel wakes this process, followed over its recent sleeps: a running
// mean, which moves an eighth of the way to each new lateness, within bounds that keep
// a spell of a very busy machine from turning every sleep into watching the clock.
class WakeLateness {
public:
    double estimate() const { return m_mean; }
    void observe(double late) { m_mean += (std::clamp(late, 0.0, kMost) - m_mean) / 8.0; }

private:
    static constexpr double kMost = 0.0005;
    double m_mean = 0.0001;
};

WakeLateness g_lateness;

}  // namespace

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void wake_on_time() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

bool sleep_until_monotonic(double deadline, int wake_fd, double wake_early) {
    const bool learning = wake_early < 0;
    for (;;) {
        const double early = learning ? g_lateness.estimate() : wake_early;
        const double now = monotonic_now();
        if (now >= deadline) return true;
        if (deadline - now <= early) {
            if (wake_fd >= 0 && wait_readable(&wake_fd, 1, now)) return false;
            continue;
        }
        const double wake_at = deadline - early;
        if (wait_readable(&wake_fd, wake_fd >= 0 ? 1 : 0, wake_at)) return false;
        if (learning) g_lateness.observe(monotonic_now() - wake_at);
    }
}

bool wait_readable(const int* fds, int count, double deadline) {
    pollfd polled[8];
    count = std::min(count, 8);
    for (int i = 0; i < count; ++i) polled[i] = pollfd{fds[i], POLLIN, 0};
    for (;;) {
        timespec timeout{};
        timespec* limit = nullptr;
        if (deadline >= 0) {
            timeout = duration_at_least(deadline - monotonic_now());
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
