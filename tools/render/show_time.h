// How long the show's passes last, asked of the show itself rather than written down.
#pragma once

#include <cstdint>

namespace dizirar8::render {

// The show time one pass takes, in whole microseconds: the show is run for one pass
// from `seed` on the virtual clock, drawing nothing, which takes a few milliseconds.
// The clock adds up its waits in floating point; rounding to the microsecond drops
// the sums' last bits, so that whole numbers of frames come out exact.
std::int64_t pass_microseconds(std::uint32_t seed);

}  // namespace dizirar8::render
