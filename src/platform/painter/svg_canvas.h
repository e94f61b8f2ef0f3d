// The show kept as vector drawing and written out as an SVG document, the same
// calls the image canvas draws, at any size.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/surface.h"
#include "platform/window.h"

namespace dizirar8 {

class CairoStreamFile;

class SvgCanvas : public Surface {
public:
    // A white window of `width` x `height` pixels with `labels` on it, the canvas fitted
    // and centred in it as on the screen.
    SvgCanvas(int width, int height, std::span<const Label> labels = {}, const LabelFont& font = {});
    ~SvgCanvas() override;
    SvgCanvas(const SvgCanvas&) = delete;
    SvgCanvas& operator=(const SvgCanvas&) = delete;

    void draw(const DrawCall& call) override;

    int width() const;
    int height() const;
    // The drawing calls that still show: a clear covers everything before it.
    std::size_t calls_kept() const;
    // Writes the picture as an SVG document of `width` x `height` px; the reason on failure.
    std::optional<std::string> write_svg(const std::string& path) const;
    // The same into a stream already open, named `name` in the reason; flushed, not closed.
    std::optional<std::string> write_svg(std::FILE* file, const std::string& name) const;

private:
    std::optional<std::string> write_svg_into(CairoStreamFile& out) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dizirar8
