// The show drawn into a Cairo image in memory and written out as PNG.
#include "surface/image_canvas.h"

#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "surface/cairo_file.h"
#include "surface/cairo_painter.h"
#include "surface/drawing.h"

namespace dizirar8 {

// Keeps the image as a plain pixel array that a CairoPainter draws into, so the same memory serves
// drawing, reading single pixels and PNG output. The constructor checks the size, points the
// painter at the array and clears it; drawing calls then go straight to the painter. Reading back
// flushes the painter first, because the array may lag behind what was drawn.
struct ImageCanvas::Impl {
    int width, height;
    std::vector<std::uint32_t> pixels;  // rows of `width` pixels, no padding
    // Declared after the pixels so that it is destroyed before the memory it draws into.
    CairoPainter painter;

    Impl(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    int stride() const { return width * 4; }
};

namespace {

// Checks both sides but returns the first, so that it can run in the constructor's initializer,
// before the pixels are allocated: 0 x 480 throws there.
int checked_side(int side, int other) {
    // Cairo's own limit on image sides.
    constexpr int kLargest = 32767;
    if (side <= 0 || side > kLargest || other <= 0 || other > kLargest) {
        throw std::invalid_argument("image size out of range: " + std::to_string(side) + "x" +
                                    std::to_string(other));
    }
    return side;
}

}  // namespace

ImageCanvas::ImageCanvas(int width, int height)
    : m_impl(std::make_unique<Impl>(checked_side(width, height), height)) {
    if (!m_impl->painter.retarget(m_impl->pixels.data(), width, height, m_impl->stride())) {
        throw std::runtime_error("cannot draw into an image of " + std::to_string(width) + "x" +
                                 std::to_string(height));
    }
    // The array starts as zeros, which read as black, and retarget paints nothing, so the white
    // comes from here.
    m_impl->painter.clear(kSystemWindowColor);
}

ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::clear(Rgb color) {
    m_impl->painter.clear(color);
}

void ImageCanvas::line(float x1, float y1, float x2, float y2, const Pen& pen) {
    m_impl->painter.line(x1, y1, x2, y2, pen);
}

void ImageCanvas::circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) {
    m_impl->painter.circle(x, y, r, pen, fill);
}

void ImageCanvas::point(float x, float y, Rgb color) {
    m_impl->painter.point(x, y, color);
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
    // In an image 640 wide, (10, 2) is element 2 * 640 + 10 = 1290. The mask drops the undefined
    // top byte.
    return m_impl->pixels[static_cast<std::size_t>(y) * m_impl->width + x] & 0xffffff;
}

std::optional<std::string> ImageCanvas::write_png(const std::string& path) const {
    m_impl->painter.flush();
    CairoStreamFile out(path);
    if (auto why = out.open()) return why;
    // Wraps the same memory without copying or owning it, so destroying this image leaves the
    // pixels in place.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_impl->pixels.data()), CAIRO_FORMAT_RGB24, m_impl->width,
        m_impl->height, m_impl->stride());
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, CairoStreamFile::write, &out);
    cairo_surface_destroy(image);
    return out.close(status);
}

}  // namespace dizirar8
