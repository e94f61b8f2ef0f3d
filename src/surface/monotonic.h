// The clock the waits are timed on, and the sleep that ends them on time.
#pragma once

namespace dizirar8 {

// Seconds on CLOCK_MONOTONIC: never set back, and on the same scale across midnight.
double monotonic_now();

// Has the kernel wake this process on time: its default slack of 50 us would be added
// to each of a pass's 1,881 short waits.
void wake_on_time();

// Sleeps until `deadline` on monotonic_now() and returns at the first reading at or
// past it, never before. Watches the clock for the last moment instead of sleeping
// through it, since waking takes the kernel longer than the time that is left.
void sleep_until_monotonic(double deadline);

}  // namespace dizirar8
