// The show's calls kept in memory and replayed through the Cairo painter onto Cairo's
// SVG surface when the document is written.
#include "surface/svg_canvas.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "surface/cairo_file.h"
#include "surface/cairo_painter.h"
#include "surface/drawing.h"

namespace dizirar8 {

namespace {

struct Drawn {
    enum class Kind { Clear, Line, Circle, Point } kind;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // Line ends; Circle and Point use x1, y1
    float r = 0;
    Pen pen = {};  // Clear and Point use only its colour
    std::optional<Rgb> fill = std::nullopt;
};

void replay(CairoPainter& painter, const Drawn& d) {
    switch (d.kind) {
        case Drawn::Kind::Clear:
            painter.clear(d.pen.color);
            break;
        case Drawn::Kind::Line:
            painter.line(d.x1, d.y1, d.x2, d.y2, d.pen);
            break;
        case Drawn::Kind::Circle:
            painter.circle(d.x1, d.y1, d.r, d.pen, d.fill);
            break;
        case Drawn::Kind::Point:
            painter.point(d.x1, d.y1, d.pen.color);
            break;
    }
}

}  // namespace

struct SvgCanvas::Impl {
    int width, height;
    // Everything since the last clear, that clear first: the document holds only what
    // shows, however many passes ran before.
    std::vector<Drawn> calls;
};

SvgCanvas::SvgCanvas(int width, int height) : m_impl(std::make_unique<Impl>(Impl{width, height, {}})) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("drawing size out of range: " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    clear(kSystemWindowColor);
}

SvgCanvas::~SvgCanvas() = default;

void SvgCanvas::clear(Rgb color) {
    m_impl->calls.clear();
    m_impl->calls.push_back(Drawn{.kind = Drawn::Kind::Clear, .pen = Pen{.color = color}});
}

void SvgCanvas::line(float x1, float y1, float x2, float y2, const Pen& pen) {
    m_impl->calls.push_back(
        Drawn{.kind = Drawn::Kind::Line, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .pen = pen});
}

void SvgCanvas::circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) {
    m_impl->calls.push_back(
        Drawn{.kind = Drawn::Kind::Circle, .x1 = x, .y1 = y, .r = r, .pen = pen, .fill = fill});
}

void SvgCanvas::point(float x, float y, Rgb color) {
    m_impl->calls.push_back(Drawn{.kind = Drawn::Kind::Point, .x1 = x, .y1 = y, .pen = Pen{.color = color}});
}

int SvgCanvas::width() const {
    return m_impl->width;
}

int SvgCanvas::height() const {
    return m_impl->height;
}

std::size_t SvgCanvas::calls_kept() const {
    return m_impl->calls.size();
}

std::optional<std::string> SvgCanvas::write_svg(const std::string& path) const {
    CairoStreamFile out(path);
    if (auto why = out.open()) return why;
    cairo_surface_t* document =
        cairo_svg_surface_create_for_stream(CairoStreamFile::write, &out, m_impl->width, m_impl->height);
    cairo_svg_surface_set_document_unit(document, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(document);
    {
        CairoPainter painter;
        if (painter.retarget(cr, m_impl->width, m_impl->height)) {
            for (const Drawn& d : m_impl->calls) replay(painter, d);
        }
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing the surface is what writes the document out.
    cairo_surface_finish(document);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(document);
    cairo_surface_destroy(document);
    return out.close(status);
}

}  // namespace dizirar8
