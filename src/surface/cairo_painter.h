// Draws the show's primitives with Cairo on any Cairo target (32-bit pixels of the
// screen's window surface or of an image in memory, or a vector surface such as SVG),
// with the canvas fitted and centred in it, and keeps track of which device pixels have
// changed since they last reached the screen.
#pragma once

#include <memory>
#include <optional>
#include <vector>

// Cairo's own declaration, so that this header needs no Cairo include.
typedef struct _cairo cairo_t;

#include "surface/fit.h"
#include "surface/surface.h"

namespace dizirar8 {

// Device pixels x0 <= x < x1, y0 <= y < y1; empty when x0 >= x1 or y0 >= y1.
struct DeviceRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return empty() ? 0 : x1 - x0; }
    int height() const { return empty() ? 0 : y1 - y0; }
};

// The caption both labels show.
inline constexpr const char* kCaptionText = "www.dizirar8.example";

class CairoPainter : public Surface {
public:
    CairoPainter();
    ~CairoPainter() override;
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    // Draws into `pixels` from now on and fits the canvas to their size: `width` x
    // `height` pixels of 32 bits, 0x··RRGGBB in the machine's byte order (the top byte
    // is left undefined), rows `stride` bytes apart. The memory is not owned and must stay
    // valid until the next retarget or detach. Nothing is painted; the caller decides
    // whether to clear. False (and detached) when Cairo cannot draw into that memory.
    bool retarget(void* pixels, int width, int height, int stride);
    // Draws through `cr` from now on, on a target `width` x `height` device units in
    // size (any Cairo surface: an image, an SVG document, ...). The painter keeps its
    // own reference to `cr` until the next retarget or detach; the caller finishes the
    // surface. False (and detached) when `cr` is in an error state.
    bool retarget(cairo_t* cr, int width, int height);
    // Drawing does nothing from now on, until the next retarget.
    void detach();
    bool attached() const;

    // The logical corners of the canvas: top-left (x0, y0), bottom-right (x1, y1).
    void set_corners(double x0, double y0, double x1, double y1);
    const Fit& fit() const { return m_fit; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The colour of the last clear, white until then.
    Rgb background() const { return m_background; }

    void clear(Rgb color) override;
    void line(float x1, float y1, float x2, float y2, const Pen& pen) override;
    void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) override;
    void point(float x, float y, Rgb color) override;

    // Whether drawing calls are kept and drawn only when the picture is next needed (by
    // take_dirty or flush) rather than at once. The screen defers them: its picture is
    // seen only when pushed, and drawn then, inside the wait that pushes it, the drawing
    // no longer lengthens the show. Off until set.
    void set_deferred(bool deferred);
    // Makes everything drawn so far visible in the target's memory.
    void flush();
    // The device pixels changed since the last call, within the image; resets them.
    DeviceRect take_dirty();
    void mark_all_dirty();

    // The small shapes drawn from masks on pixel memory.
    enum class Stamp { Disc, DottedRing };

private:
    struct Target;  // the Cairo side, kept out of this header

    // A drawing call kept for later.
    struct Pending {
        enum class Kind { Clear, Line, Circle, Point } kind;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0;
        Pen pen;
        std::optional<Rgb> fill;
    };
    void draw_pending();

    void attach(std::unique_ptr<Target> target, int width, int height);
    void widen_dirty(double x0, double y0, double x1, double y1);
    // Sets the pen's colour and width; true when its outline is to be drawn dotted.
    bool set_pen(const Pen& pen);
    void set_colour(Rgb color);
    void paint_captions();
    // Draws `shape` about (cx, cy), in device pixels, from its mask; false when it is
    // to be drawn as a path instead (a context the caller gave, a large shape).
    bool stamp(Stamp shape, double cx, double cy, double radius, Rgb color);

    std::unique_ptr<Target> m_target;
    int m_width = 0;
    int m_height = 0;
    double m_corners[4] = {-320.0, 240.0, 320.0, -240.0};
    Fit m_fit;
    Rgb m_background = 0xffffff;
    DeviceRect m_dirty;
    bool m_deferred = false;
    std::vector<Pending> m_pending;
};

}  // namespace dizirar8
