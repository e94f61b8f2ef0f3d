// The show drawn into a Cairo image in memory and written out as PNG.
#include "platform/painter/image_canvas.h"

#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/painter/painter.h"
#include "platform/painter/stream_file.h"

namespace dizirar8 {

// Keeps the picture in one block of pixels that the painter draws into and Cairo later wraps for
// PNG output without a copy. The constructor checks the size, points the painter at the block,
// sets the labels and clears; draw calls then pass straight to the painter. Both ways of reading
// the picture flush the painter first. The painter holds the block's raw address, so the vector
// must not be resized.
struct ImageCanvas::Impl {
    int width, height;
    std::vector<std::uint32_t> pixels;  // rows of `width` pixels, no padding
    // Declared after the pixels, so it is destroyed before the memory it draws into.
    Painter painter;

    Impl(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    int stride() const { return width * 4; }
};

namespace {

int checked_side(int side, int other) {
    // Cairo's own limit on image sides.
    constexpr int kLargest = 32767;
    // Checks both sides although it returns one: it runs while Impl's arguments are worked out, so
    // a bad size throws before any pixels are allocated.
    if (side <= 0 || side > kLargest || other <= 0 || other > kLargest) {
        throw std::invalid_argument("image size out of range: " + std::to_string(side) + "x" +
                                    std::to_string(other));
    }
    return side;
}

}  // namespace

ImageCanvas::ImageCanvas(int width, int height, std::span<const Label> labels, const LabelFont& font)
    : m_impl(std::make_unique<Impl>(checked_side(width, height), height)) {
    if (!m_impl->painter.retarget(m_impl->pixels.data(), width, height, m_impl->stride())) {
        throw std::runtime_error("cannot draw into an image of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    }
    m_impl->painter.set_labels(labels, font);
    // The vector starts as zeros, which would read as black, until this clear.
    m_impl->painter.draw(DrawCall::clear(kSystemWindowColor));
}

ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::draw(const DrawCall& call) {
    m_impl->painter.draw(call);
}

int ImageCanvas::width() const {
    return m_impl->width;
}

int ImageCanvas::height() const {
    return m_impl->height;
}

Rgb ImageCanvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside the image");
    }
    m_impl->painter.flush();
    // The mask drops the unused top byte: 0xFF112233 reads as 0x112233.
    return m_impl->pixels[static_cast<std::size_t>(y) * m_impl->width + x] & 0xffffff;
}

std::optional<std::string> ImageCanvas::write_png(const std::string& path) const {
    CairoStreamFile out(path);
    return write_png_into(out);
}

std::optional<std::string> ImageCanvas::write_png(std::FILE* file, const std::string& name) const {
    CairoStreamFile out(file, name);
    return write_png_into(out);
}

std::optional<std::string> ImageCanvas::write_png_into(CairoStreamFile& out) const {
    m_impl->painter.flush();
    // Returns before the Cairo surface exists, so there is nothing to release.
    if (auto why = out.open()) return why;
    // RGB24 ignores the top byte, so the PNG has no transparency.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_impl->pixels.data()), CAIRO_FORMAT_RGB24, m_impl->width,
        m_impl->height, m_impl->stride());
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, CairoStreamFile::write, &out);
    cairo_surface_destroy(image);
    // The writing status goes through close, whose answer becomes the result.
    return out.close(status);
}

}  // namespace dizirar8
