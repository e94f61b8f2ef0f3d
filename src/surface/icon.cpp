// The heart icon (see icon.h). It is drawn on a 64-unit grid and scaled to any size.
#include "surface/icon.h"

#include <cairo-svg.h>
#include <cairo.h>

namespace dizirar8 {

namespace {

// Fills and outlines one heart path on a square grid scaled to the side asked for, and saves it as
// PNG or SVG. Both writers make a surface, draw through the same function and return an empty
// string on success or Cairo's message for the first failure.
constexpr double kGrid = 64.0;

std::string status_text(cairo_status_t status) {
    return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

}  // namespace

void draw_icon(cairo_t* cr, double side) {
    cairo_save(cr);
    // Coordinates and the line width below are in grid units: at side 128 the factor is 2, so the
    // 2.5 outline comes out 5 wide.
    cairo_scale(cr, side / kGrid, side / kGrid);
    cairo_move_to(cr, 32, 58);
    cairo_curve_to(cr, 12, 44, 2, 30, 5, 19);
    cairo_curve_to(cr, 8, 7, 25, 4, 32, 17);
    cairo_curve_to(cr, 39, 4, 56, 7, 59, 19);
    cairo_curve_to(cr, 62, 30, 52, 44, 32, 58);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.9, 0.05, 0.12);
    // Keeps the path so that the stroke can outline the same heart; a plain fill would clear it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.0, 0.05);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

std::string write_icon_png(const std::string& path, int side) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(image);
    draw_icon(cr, side);
    std::string error = status_text(cairo_status(cr));
    cairo_destroy(cr);
    // Nothing is written after a drawing error, so that error is the one returned.
    if (error.empty()) error = status_text(cairo_surface_write_to_png(image, path.c_str()));
    cairo_surface_destroy(image);
    return error;
}

std::string write_icon_svg(const std::string& path, int side) {
    cairo_surface_t* svg = cairo_svg_surface_create(path.c_str(), side, side);
    cairo_t* cr = cairo_create(svg);
    draw_icon(cr, side);
    std::string error = status_text(cairo_status(cr));
    cairo_destroy(cr);
    // Finishing writes the document; a file that cannot be written shows up here.
    cairo_surface_finish(svg);
    if (error.empty()) error = status_text(cairo_surface_status(svg));
    cairo_surface_destroy(svg);
    return error;
}

}  // namespace dizirar8
