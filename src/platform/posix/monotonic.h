// The clock the waits are timed on, and the sleep that ends them on time.
#pragma once

#include <time.h>

namespace dizirar8 {

// Seconds on CLOCK_MONOTONIC: never set back, and on the same scale across midnight.
double monotonic_now();

// Has the kernel wake this process on time: its default slack of 50 us would be added
// to every one of the show's many short waits.
void wake_on_time();

// A sleep asks to be woken this long before its deadline, in seconds, and watches the
// clock for what is left, if anything: waking takes the kernel a while. kLearnt asks
// for about how late the kernel has woken this process of late, so that a wake comes
// close to the deadline on a quiet machine and on a busy one alike, with little
// watching.
inline constexpr double kLearnt = -1.0;

// Sleeps until `deadline` on monotonic_now() and returns true at the first reading at
// or past it, never before; returns false once `cut_short` (when given) says so. It is
// asked before each sleep and whenever a signal's handler has run, and a sleep is
// short: a signal that comes just before one is seen when it ends. `wake_early` is how
// long before the deadline to be woken: kLearnt, or a fixed time in seconds.
// A sleep that fails for any reason but a signal (a preload that fakes the clock may
// refuse a moment on it) is made again for the same length, and never retried at once.
bool sleep_until_monotonic(double deadline, bool (*cut_short)() = nullptr, double wake_early = kLearnt);

// The system's sleeps that sleep_until_monotonic is made of: to a moment on the
// monotonic clock, and for a length. Each answers 0 or an error number. A test puts
// failing ones in their place; the previous ones are returned.
struct SleepCalls {
    int (*until)(const timespec& at);
    int (*lasting)(const timespec& length);
};
SleepCalls replace_sleep_calls(SleepCalls calls);

// Waits until one of `fds` has something to read, or until `deadline`; -1 for no
// deadline. True when one has, false at the deadline (or when the wait failed).
bool wait_readable(const int* fds, int count, double deadline);

}  // namespace dizirar8
