// The show drawn into an image in memory, for files (PNG) and benchmarks.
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

class ImageCanvas : public Surface {
public:
    // A white window of `width` x `height` pixels with `labels` on it, the canvas fitted
    // and centred in it as on the screen.
    ImageCanvas(int width, int height, std::span<const Label> labels = {}, const LabelFont& font = {});
    ~ImageCanvas() override;
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;

    void draw(const DrawCall& call) override;

    int width() const;
    int height() const;
    // 0xRRGGBB of one device pixel.
    Rgb pixel(int x, int y) const;
    // Writes the picture as a PNG file; the reason on failure.
    std::optional<std::string> write_png(const std::string& path) const;
    // The same into a stream already open, named `name` in the reason; flushed, not closed.
    std::optional<std::string> write_png(std::FILE* file, const std::string& name) const;

private:
    std::optional<std::string> write_png_into(CairoStreamFile& out) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dizirar8
