// The labels' text through Cairo.
#include "platform/painter/cairo_text.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/painter/painter_parts.h"

namespace dizirar8 {

namespace {

// Turns a label into a tightly packed 8-bit coverage mask in two passes: the text is measured on a
// throwaway surface, then drawn on one sized to its ink. Both passes set the font through the same
// helper, so the measurements hold for the drawing. Loading a font ahead uses that helper too and
// asks only for the font's extents.
void select_font(cairo_t* cr, std::string_view family, bool bold, double pixels) {
    cairo_select_font_face(cr, std::string(family).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, pixels);
}

}  // namespace

void cairo_load_font(std::string_view family, bool bold, double pixels) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    select_font(cr, family, bold, pixels);
    cairo_font_extents_t extents;
    // The extents are discarded; asking for them is what makes Cairo resolve the font, which
    // selecting it alone does not.
    cairo_font_extents(cr, &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
}

TextMask cairo_text_mask(std::string_view text_view, std::string_view family, bool bold, double pixels,
                         double dx, double dy) {
    TextMask made;
    const std::string text(text_view);
    const auto set_font = [&](cairo_t* cr) { select_font(cr, family, bold, pixels); };
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    set_font(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    // Bearings are relative to the baseline, which lies font.ascent below dy: with dy 0, ascent 15
    // and y_bearing -11, the ink starts at 4.
    const double x0 = dx + extents.x_bearing, y0 = dy + font.ascent + extents.y_bearing;
    // The negated comparisons also catch NaN. Text without ink, such as spaces, returns the empty
    // mask here.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !(extents.width > 0.0) || !(extents.height > 0.0))
        return made;
    made.left = static_cast<int>(std::floor(x0 - kSoftEdge));
    made.top = static_cast<int>(std::floor(y0 - kSoftEdge));
    made.width = static_cast<int>(std::ceil(x0 + extents.width + kSoftEdge)) - made.left;
    made.height = static_cast<int>(std::ceil(y0 + extents.height + kSoftEdge)) - made.top;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, made.width, made.height);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    set_font(cr);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    // Subtracting left and top moves the drawing into the mask's own pixels while keeping the
    // fractional part of dx and dy.
    cairo_move_to(cr, dx - made.left, dy + font.ascent - made.top);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        made.coverage.resize(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height));
        // Cairo may pad its rows, so stride can exceed width and the rows are copied one by one.
        for (int y = 0; y < made.height; ++y) {
            std::memcpy(made.coverage.data() + static_cast<std::ptrdiff_t>(y) * made.width,
                        data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(made.width));
        }
    }
    cairo_surface_destroy(surface);
    // If Cairo failed, nothing was copied; zeroing the size keeps it in step with the empty
    // coverage.
    if (made.coverage.empty()) made.width = made.height = 0;
    return made;
}

}  // namespace dizirar8
