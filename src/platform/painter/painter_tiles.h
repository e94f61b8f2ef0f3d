// Laying a shape on a coverage sink tile by tile: what the painter's files that lay
// shapes share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/painter/coverage.h"
#include "platform/painter/painter.h"

namespace dizirar8 {

// Cuts a shape's box into tiles of at most kLayMost pixels a side, draws each into the shared
// buffer m_tile and passes the part that was written to the sink. The shape gets the tile and its
// origin, and returns the rectangle it wrote relative to the tile. The next tile reuses the
// buffer, so the sink must be done with the bytes when lay returns.
template <class Shape>
void Painter::lay_tiles(double x0, double y0, double x1, double y1, Rgb color, const Shape& shape) {
    if (!(x0 <= x1 && y0 <= y1)) return;  // also NaN
    // Clamped while still a double, because casting a value outside int's range is undefined: -3.2
    // is floored to -4 and becomes 0.
    const auto clamp_x = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_width))); };
    const auto clamp_y = [this](double v) { return static_cast<int>(std::clamp(v, 0.0, double(m_height))); };
    const int left = clamp_x(std::floor(x0)), top = clamp_y(std::floor(y0));
    const int right = clamp_x(std::ceil(x1)), bottom = clamp_y(std::ceil(y1));
    constexpr int kTile = CoverageSink::kLayMost;
    if (m_tile.empty()) m_tile.resize(static_cast<std::size_t>(kTile) * kTile);
    for (int ty = top; ty < bottom; ty += kTile) {
        for (int tx = left; tx < right; tx += kTile) {
            const int w = std::min(kTile, right - tx), h = std::min(kTile, bottom - ty);
            const CoveragePlane tile{m_tile.data(), w, h, w};
            std::fill_n(m_tile.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                        std::uint8_t{0});
            const Rect wrote =
                intersection(shape(tile, static_cast<double>(tx), static_cast<double>(ty)), Rect{0, 0, w, h});
            if (wrote.empty()) continue;
            const Rect at{tx + wrote.x, ty + wrote.y, wrote.width, wrote.height};
            // The pointer starts at the first written pixel, but the stride stays the full tile
            // width w.
            sink()->lay(tile.row(wrote.y) + wrote.x, w, at, color);
            note(at);
        }
    }
}

}  // namespace dizirar8
