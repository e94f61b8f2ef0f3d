// sin, cos and atan of the show, correctly rounded: the nearest 64-bit float to the true
// value. The show's geometry must come out to the same bit wherever it runs, and the
// C libraries' own functions differ in the last bit (one uses the x87 unit, whose
// reduction by pi/2 is too short near the axes). sqrt, floor and abs are exact in
// IEEE arithmetic already. And the show's one rounding to an integer.
#pragma once

#include <cstdint>

namespace dizirar8 {

// Nearest 16-bit integer, ties to even (2.5 -> 2, 3.5 -> 4).
std::int16_t RoundToInteger(double x);

// Correctly rounded for |x| < 2^20 (the show's angles are a few radians); beyond that,
// and for infinities and NaN, the C library's result.
double rounded_sin(double x);
double rounded_cos(double x);
// Correctly rounded for every finite x.
double rounded_atan(double x);

}  // namespace dizirar8
