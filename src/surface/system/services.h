// The run-time services of the real program on any platform: a generator seeded from
// the clock, the time of day, the monotonic clock and the single-instance lock.
#pragma once

#include <random>

#include "surface/services.h"
#include "surface/system/instance_lock.h"

namespace dizirar8 {

class SystemServices : public Services {
public:
    // Without `single_instance` no lock is taken and no other copy is ever seen running
    // (a copy that draws in a window it was handed runs beside any other).
    explicit SystemServices(bool single_instance = true) : m_single_instance(single_instance) {}

    float NextRandom() override;
    void SeedRandom() override;
    float ClockSeconds() override;
    bool PreviousInstanceRunning() override;
    double monotonic_seconds() override;

private:
    bool m_single_instance;
    InstanceLock m_lock;
    std::mt19937 m_generator;
};

}  // namespace dizirar8
