// The run-time services the show calls beside its window: random numbers, the clock
// the waits are timed on and the single-instance test.
#pragma once

#include <cstdint>

namespace dizirar8 {

// A 32-bit float in [0, 1) from the top 24 bits of a 32-bit random word; never 1: what
// every generator behind NextRandom hands out.
inline float unit_float_from_bits(std::uint32_t bits) {
    // 24 bits fit a float's significand exactly, so the largest result is 1 - 2^-24.
    return static_cast<float>(bits >> 8) * 0x1p-24f;
}

class Services {
public:
    virtual ~Services() = default;

    // Uniform in [0, 1), never 1.
    virtual float NextRandom() = 0;
    // Seeds the generator so that each run differs, unless the run was given its seed.
    virtual void SeedRandom() = 0;
    virtual bool PreviousInstanceRunning() = 0;
    // Seconds on a clock that no change of the wall clock or of the day moves; the
    // waits are timed on it.
    virtual double monotonic_seconds() = 0;
};

}  // namespace dizirar8
