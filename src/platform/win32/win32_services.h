// The run-time services of the show on Windows: a generator seeded from the clock,
// the performance counter and the one-show-per-session mutex.
#pragma once

#include <windows.h>

#include <random>

#include "platform/services.h"

namespace dizirar8 {

// Seconds on the performance counter: never set back, and on the same scale across midnight.
double performance_seconds();

class Win32Services : public Services {
public:
    // Without `single_instance` no mutex is taken and no other copy is ever seen running
    // (a preview runs beside the full-screen show).
    explicit Win32Services(bool single_instance) : m_single_instance(single_instance) {}
    ~Win32Services() override;
    Win32Services(const Win32Services&) = delete;
    Win32Services& operator=(const Win32Services&) = delete;

    float NextRandom() override;
    void SeedRandom() override;
    bool PreviousInstanceRunning() override;
    double monotonic_seconds() override { return performance_seconds(); }

private:
    bool m_single_instance;
    HANDLE m_mutex = nullptr;
    bool m_running_before = false;
    std::mt19937 m_generator;
};

}  // namespace dizirar8
