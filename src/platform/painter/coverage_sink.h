// Where the painter lays its shapes when the picture is not in memory of its own but
// on a display server that composites: each shape as its coverage, laid over what is
// there in the pen's colour. Masks drawn again and again (discs, dotted outlines, the
// labels) are handed over once and laid by their number from then on.
#pragma once

#include <cstdint>

#include "platform/colour.h"
#include "platform/layout.h"

namespace dizirar8 {

class CoverageSink {
public:
    virtual ~CoverageSink() = default;
    // Every pixel of `area` set to `color`.
    virtual void fill(const Rect& area, Rgb color) = 0;
    // `color` laid over `area` through `area.width` x `area.height` shares 0..255 at
    // `coverage`, rows `stride` bytes apart; at most kLayMost pixels either way.
    virtual void lay(const std::uint8_t* coverage, int stride, const Rect& area, Rgb color) = 0;
    // Keeps the `width` x `height` shares at `coverage` (rows of `width` bytes) as
    // mask `id`, until forget().
    virtual void keep(std::uint32_t id, const std::uint8_t* coverage, int width, int height) = 0;
    // `color` laid through the part `part` of mask `id`, the mask's top-left corner at (x, y).
    virtual void lay_kept(std::uint32_t id, const Rect& part, int x, int y, Rgb color) = 0;
    // No kept mask is laid again.
    virtual void forget() = 0;

    static constexpr int kLayMost = 256;
};

}  // namespace dizirar8
