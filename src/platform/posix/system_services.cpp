// Random numbers, the clock and the lock for the real program.
#include "platform/posix/system_services.h"

#include <time.h>

#include <cstdint>

#include "platform/posix/monotonic.h"
#include "platform/services.h"

namespace dizirar8 {

float SystemServices::NextRandom() {
    // Until SeedRandom() has run, the generator holds its default seed and gives the same numbers
    // in each run.
    return unit_float_from_bits(m_generator());
}

void SystemServices::SeedRandom() {
    if (m_seed) {
        m_generator.seed(*m_seed);
        return;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto sec = static_cast<std::uint64_t>(ts.tv_sec);
    // A seed_seq keeps 32 bits of each value, so the seconds go in as two halves; the nanoseconds
    // tell apart runs begun within one second.
    std::seed_seq seed{static_cast<std::uint32_t>(ts.tv_nsec), static_cast<std::uint32_t>(sec),
                       static_cast<std::uint32_t>(sec >> 32)};
    m_generator.seed(seed);
}

bool SystemServices::PreviousInstanceRunning() {
    return m_lock && m_lock->another_instance_running();
}

std::optional<std::string> SystemServices::lock_refused() {
    if (!m_lock) return std::nullopt;
    // Called for its effect, since why_off() has nothing to say until the lock is decided; the
    // answer is dropped, as another copy running is not a refusal.
    m_lock->another_instance_running();
    if (m_lock->why_off().empty()) return std::nullopt;
    return "cannot keep to one show per display, as no folder is safe for its lock: " + m_lock->why_off();
}

double SystemServices::monotonic_seconds() {
    return monotonic_now();
}

}  // namespace dizirar8
