// Random numbers, clocks and the lock for the real program.
#include "surface/system/services.h"

#include <time.h>

#include <algorithm>
#include <cstdint>

#include "surface/services.h"
#include "surface/system/monotonic.h"

namespace dizirar8 {

float SystemServices::NextRandom() {
    return unit_float_from_bits(m_generator());
}

void SystemServices::SeedRandom() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto sec = static_cast<std::uint64_t>(ts.tv_sec);
    std::seed_seq seed{static_cast<std::uint32_t>(ts.tv_nsec), static_cast<std::uint32_t>(sec),
                       static_cast<std::uint32_t>(sec >> 32)};
    m_generator.seed(seed);
}

float SystemServices::ClockSeconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec * 1e-9;
    // Just before midnight the float could round up to a full day; the day never
    // reaches that reading.
    constexpr float kLastOfDay = 86399.99f;
    return std::min(static_cast<float>(seconds), kLastOfDay);
}

bool SystemServices::PreviousInstanceRunning() {
    return m_lock && m_lock->another_instance_running();
}

std::optional<std::string> SystemServices::lock_refused() {
    if (!m_lock) return std::nullopt;
    m_lock->another_instance_running();
    if (m_lock->why_off().empty()) return std::nullopt;
    return "cannot keep to one show per display, as no folder is safe for its lock: " + m_lock->why_off();
}

double SystemServices::monotonic_seconds() {
    return monotonic_now();
}

}  // namespace dizirar8
