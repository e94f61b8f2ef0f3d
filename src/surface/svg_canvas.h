// The show kept as vector drawing and written out as an SVG document, the same
// calls the image canvas draws, at any size.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "surface/surface.h"

namespace dizirar8 {

class SvgCanvas : public Surface {
public:
    // A white window of `width` x `height` pixels with its captions, the canvas fitted
    // and centred in it as on the screen.
    SvgCanvas(int width, int height);
    ~SvgCanvas() override;
    SvgCanvas(const SvgCanvas&) = delete;
    SvgCanvas& operator=(const SvgCanvas&) = delete;

    void clear(Rgb color) override;
    void line(float x1, float y1, float x2, float y2, const Pen& pen) override;
    void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) override;
    void point(float x, float y, Rgb color) override;

    int width() const;
    int height() const;
    // The drawing calls that still show: a clear covers everything before it.
    std::size_t calls_kept() const;
    // Writes the picture as an SVG document of `width` x `height` px; the reason on failure.
    std::optional<std::string> write_svg(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dizirar8
