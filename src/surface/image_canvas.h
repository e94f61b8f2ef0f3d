// The show drawn into an image in memory, for files (PNG) and benchmarks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "surface/surface.h"

namespace dizirar8 {

class ImageCanvas : public Surface {
public:
    // A white window of `width` x `height` pixels with its captions, the canvas fitted
    // and centred in it as on the screen.
    ImageCanvas(int width, int height);
    ~ImageCanvas() override;
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;

    void clear(Rgb color) override;
    void line(float x1, float y1, float x2, float y2, const Pen& pen) override;
    void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) override;
    void point(float x, float y, Rgb color) override;

    int width() const;
    int height() const;
    // 0xRRGGBB of one device pixel.
    Rgb pixel(int x, int y) const;
    // Writes the picture as a PNG file; the reason on failure.
    std::optional<std::string> write_png(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dizirar8
