// The run-time services of the real program on any platform: a generator seeded from
// the clock (or from a seed given, so that a run can be drawn again), the monotonic
// clock and the single-instance lock.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "platform/posix/instance_lock.h"
#include "platform/services.h"

namespace dizirar8 {

class SystemServices : public Services {
public:
    // One copy per user runs with the lock file `lock_name` (lock_file_name() of the
    // display it shows on); without one no lock is taken and no other copy is ever seen
    // running (a copy that draws in a window it was handed runs beside any other).
    // With a `seed`, the random numbers are those of `dizirar8-render --seed` with it.
    explicit SystemServices(std::optional<std::string> lock_name,
                            std::optional<std::uint32_t> seed = std::nullopt)
        : m_lock(lock_name ? std::make_optional<InstanceLock>(std::move(*lock_name)) : std::nullopt),
          m_seed(seed) {}

    float NextRandom() override;
    void SeedRandom() override;
    bool PreviousInstanceRunning() override;
    // Why the show must not start: a lock was asked for and no folder is safe for it,
    // so a second copy could not be told apart from the first. Decides the lock.
    std::optional<std::string> lock_refused();
    double monotonic_seconds() override;

private:
    std::optional<InstanceLock> m_lock;
    std::optional<std::uint32_t> m_seed;
    std::mt19937 m_generator;
};

}  // namespace dizirar8
