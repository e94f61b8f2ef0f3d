// Included by the show's own sources, after the standard headers, and by nothing
// else: every moment and every random number of the show comes from the run-time
// services, so that a virtual clock and a seed replay it exactly. A stray call of the
// system's clock, sleep or generator fails to build.
#pragma once

#pragma GCC poison sleep usleep nanosleep rand srand time clock
