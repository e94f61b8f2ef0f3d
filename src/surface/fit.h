// How the logical canvas sits in a window: fitted whole, centred, with one scale
// for both axes so that circles stay round on any screen.
#pragma once

namespace dizirar8 {

struct Fit {
    double scale = 1.0;     // device pixels per logical unit
    double origin_x = 0.0;  // device position of the logical origin
    double origin_y = 0.0;
    double units_x0 = -320.0, units_y0 = 240.0;  // logical top-left corner
    double units_x1 = 320.0, units_y1 = -240.0;  // logical bottom-right corner

    // The canvas with corners (x0, y0) top-left and (x1, y1) bottom-right, fitted into a
    // window of `width` x `height` device pixels.
    static Fit canvas_in(int width, int height, double x0 = -320.0, double y0 = 240.0, double x1 = 320.0,
                         double y1 = -240.0) {
        Fit f;
        f.units_x0 = x0;
        f.units_y0 = y0;
        f.units_x1 = x1;
        f.units_y1 = y1;
        const double across = x1 - x0;
        const double down = y0 - y1;
        const double sx = width / across;
        const double sy = height / down;
        f.scale = sx < sy ? sx : sy;
        f.origin_x = width / 2.0 - (x0 + x1) / 2.0 * f.scale;
        f.origin_y = height / 2.0 + (y0 + y1) / 2.0 * f.scale;
        return f;
    }

    double device_x(double x) const { return origin_x + x * scale; }
    double device_y(double y) const { return origin_y - y * scale; }
    float logical_x(double px) const { return static_cast<float>((px - origin_x) / scale); }
    float logical_y(double py) const { return static_cast<float>((origin_y - py) / scale); }

    // The canvas's top-left corner in device pixels, where the captions are measured from.
    double canvas_left() const { return device_x(units_x0); }
    double canvas_top() const { return device_y(units_y0); }
};

}  // namespace dizirar8
