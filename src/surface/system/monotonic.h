// The clock the waits are timed on, and the sleep that ends them on time.
#pragma once

namespace dizirar8 {

// Seconds on CLOCK_MONOTONIC: never set back, and on the same scale across midnight.
double monotonic_now();

// Has the kernel wake this process on time: its default slack of 50 us would be added
// to every one of the show's many short waits.
void wake_on_time();

// How long before its deadline a sleep stops sleeping and watches the clock instead,
// in seconds. Waking takes the kernel a while, typically longer than this, so a wake
// seldom leaves any of it to watch: waits end closer to their deadline for no more
// processor time. Much more and the watching itself shows in the processor time.
inline constexpr double kWatchLast = 0.0001;

// Sleeps until `deadline` on monotonic_now() and returns true at the first reading at
// or past it, never before; returns false as soon as `wake_fd` (when not -1) has
// something to read, at once if it already has. The last `watch_last` seconds are
// spent watching the clock.
bool sleep_until_monotonic(double deadline, int wake_fd = -1, double watch_last = kWatchLast);

// Waits until one of `fds` has something to read, or until `deadline`; -1 for no
// deadline. True when one has, false at the deadline (or when the wait failed).
bool wait_readable(const int* fds, int count, double deadline);

}  // namespace dizirar8
