// How the tests print the surface's plain values when a check fails.
#pragma once

#include <ostream>

#include "platform/layout.h"

namespace dizirar8 {

inline void PrintTo(const Rect& r, std::ostream* out) {
    *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

}  // namespace dizirar8
