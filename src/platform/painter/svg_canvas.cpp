// The show's calls kept in memory and replayed through the Cairo painter onto Cairo's
// SVG surface when the document is written.
#include "platform/painter/svg_canvas.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/drawing.h"
#include "platform/painter/painter.h"
#include "platform/painter/stream_file.h"

namespace dizirar8 {

struct SvgCanvas::Impl {
    int width, height;
    // Everything since the last clear, that clear first: the document holds only what
    // shows, however many passes ran before.
    std::vector<DrawCall> calls;
    // The labels are handed to the painter only when the document is written.
    std::vector<std::string> texts;
    std::vector<Label> labels;
    std::string family;
    LabelFont font;

    Impl(int w, int h, std::span<const Label> given, const LabelFont& given_font)
        : width(w), height(h), family(given_font.family), font(given_font) {
        for (const Label& l : given) texts.emplace_back(l.text);
        for (std::size_t i = 0; i < given.size(); ++i) {
            labels.push_back(given[i]);
            labels.back().text = texts[i];
        }
        font.family = family;
    }
};

SvgCanvas::SvgCanvas(int width, int height, std::span<const Label> labels, const LabelFont& font)
    : m_impl(std::make_unique<Impl>(width, height, labels, font)) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("drawing size out of range: " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    draw(DrawCall::clear(kSystemWindowColor));
}

SvgCanvas::~SvgCanvas() = default;

void SvgCanvas::draw(const DrawCall& call) {
    if (call.kind == DrawCall::Kind::Clear) m_impl->calls.clear();
    m_impl->calls.push_back(call);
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
    return write_svg_into(out);
}

std::optional<std::string> SvgCanvas::write_svg(std::FILE* file, const std::string& name) const {
    CairoStreamFile out(file, name);
    return write_svg_into(out);
}

std::optional<std::string> SvgCanvas::write_svg_into(CairoStreamFile& out) const {
    if (auto why = out.open()) return why;
    cairo_surface_t* document =
        cairo_svg_surface_create_for_stream(CairoStreamFile::write, &out, m_impl->width, m_impl->height);
    cairo_svg_surface_set_document_unit(document, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(document);
    {
        Painter painter;
        painter.set_labels(m_impl->labels, m_impl->font);
        if (painter.retarget(cr, m_impl->width, m_impl->height)) replay(m_impl->calls, painter);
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
