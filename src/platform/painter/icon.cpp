// The heart icon (see icon.h). It is drawn on a 64-unit grid and scaled to any size.
#include "platform/painter/icon.h"

#include <cairo.h>
#if CAIRO_HAS_SVG_SURFACE
#include <cairo-svg.h>
#endif

#include <algorithm>

namespace dizirar8 {

namespace {

// Paints one heart from four curves and delivers it as pixel words, a PNG file or an SVG file.
// Each of the three makers creates its own surface and context, calls draw_icon and destroys the
// context before it reads or finishes the surface. Cairo keeps the first error in the context or
// surface and ignores later drawing, so the status is looked at once, after the drawing, instead
// of after each call.
constexpr double kGrid = 64.0;

// With both PNG and SVG compiled out nothing calls this, hence the attribute.
[[maybe_unused]] std::string status_text(cairo_status_t status) {
    return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

}  // namespace

void draw_icon(cairo_t* cr, double side) {
    cairo_save(cr);
    // The scale applies to the outline's width too: at side 16 it is 0.25, so the 2.5 units become
    // 0.625 pixels.
    cairo_scale(cr, side / kGrid, side / kGrid);
    cairo_move_to(cr, 32, 58);
    cairo_curve_to(cr, 12, 44, 2, 30, 5, 19);
    cairo_curve_to(cr, 8, 7, 25, 4, 32, 17);
    cairo_curve_to(cr, 39, 4, 56, 7, 59, 19);
    cairo_curve_to(cr, 62, 30, 52, 44, 32, 58);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.9, 0.05, 0.12);
    // Preserving keeps the path for the outline; a plain fill would clear it and leave the stroke
    // nothing to draw.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.0, 0.05);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

std::vector<std::uint32_t> icon_argb(int side) {
    std::vector<std::uint32_t> out;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(image);
    draw_icon(cr, side);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    // A side Cairo refuses gives a surface in error, and the empty vector is then the answer.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        out.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
        for (int y = 0; y < side; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < side; ++x) {
                // Cairo keeps colours multiplied by alpha; window systems want them plain.
                const std::uint32_t p = row[x];
                const std::uint32_t a = p >> 24;
                const auto plain = [a](std::uint32_t c) {
                    // Rounds to nearest, with no division when alpha is 0: alpha 128 and stored 64
                    // give (16320 + 64) / 128 = 128.
                    return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
                };
                out.push_back(a << 24 | plain(p >> 16 & 0xff) << 16 | plain(p >> 8 & 0xff) << 8 |
                              plain(p & 0xff));
            }
        }
    }
    cairo_surface_destroy(image);
    return out;
}

std::string write_icon_png(const std::string& path, int side) {
#if !CAIRO_HAS_PNG_FUNCTIONS
    (void)path, (void)side;
    return "PNG is not in this build";
#else
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(image);
    draw_icon(cr, side);
    // Read before the context is destroyed, since its status goes with it.
    std::string error = status_text(cairo_status(cr));
    cairo_destroy(cr);
    if (error.empty()) error = status_text(cairo_surface_write_to_png(image, path.c_str()));
    cairo_surface_destroy(image);
    return error;
#endif
}

std::string write_icon_svg(const std::string& path, int side) {
#if !CAIRO_HAS_SVG_SURFACE
    (void)path, (void)side;
    return "SVG is not in this build";
#else
    cairo_surface_t* svg = cairo_svg_surface_create(path.c_str(), side, side);
    cairo_t* cr = cairo_create(svg);
    draw_icon(cr, side);
    std::string error = status_text(cairo_status(cr));
    cairo_destroy(cr);
    // Finishing writes the document; a file that cannot be written shows up here.
    cairo_surface_finish(svg);
    // The earlier drawing error wins; this one is taken only when there was none.
    if (error.empty()) error = status_text(cairo_surface_status(svg));
    cairo_surface_destroy(svg);
    return error;
#endif
}

}  // namespace dizirar8
