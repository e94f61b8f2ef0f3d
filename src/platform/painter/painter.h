// Draws the show's primitives with Cairo on any Cairo target (32-bit pixels of the
// screen's window surface or of an image in memory, or a vector surface such as SVG),
// or lays them as coverage on a sink that composites (coverage_sink.h), with the canvas
// fitted and centred in it, and keeps track of which device pixels have changed since
// they last reached the screen. The builds without Cairo (the page's, and the show's
// own program, which keeps Cairo out of its process) compile painter_pixels.cpp in
// place of painter_cairo.cpp: every shape is drawn its own way, on pixel memory or a
// sink, and the labels' text comes from a rasteriser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Cairo's own declaration, so that this header needs no Cairo include.
typedef struct _cairo cairo_t;

namespace dizirar8 {
struct PixelPlane;
}

#include "platform/layout.h"
#include "platform/painter/coverage_sink.h"
#include "platform/surface.h"
#include "platform/window.h"

namespace dizirar8 {

// A label's text as the host's own text drawing makes it, where the painter has none:
// its coverage, 0..255, `width` x `height` bytes in rows of `width`, whose top-left
// corner lies (`left`, `top`) device pixels from the label's own top-left corner.
struct TextMask {
    std::vector<std::uint8_t> coverage;
    int width = 0, height = 0;
    int left = 0, top = 0;
};
// One label's text to draw: `text` in `font` at `pixels` device pixels high (the
// font's size), its top-left corner (the top of the font's ascent) at (`dx`, `dy`)
// within the first pixel (fractions of one, 0 to 1).
struct TextOrder {
    std::string_view text;
    LabelFont font;
    double pixels = 0.0, dx = 0.0, dy = 0.0;
};
// Draws every order, all at once: one mask an order, in order (an empty one where it
// draws nothing).
using TextRasteriser = std::function<std::vector<TextMask>(std::span<const TextOrder> orders)>;

class Painter : public Surface {
public:
    Painter();
    ~Painter() override;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws into `pixels` from now on and fits the canvas to their size: `width` x
    // `height` pixels of 32 bits, 0xFFRRGGBB in the machine's byte order (every pixel
    // drawn gets 0xFF in the unused top byte), rows `stride` bytes apart. The memory is not owned and must
    // stay valid until the next retarget or detach. Nothing is painted; the caller decides whether to clear.
    // False (and detached) when Cairo cannot draw into that memory.
    bool retarget(void* pixels, int width, int height, int stride);
    // Draws through `cr` from now on, on a target `width` x `height` device units in
    // size (any Cairo surface: an image, an SVG document, ...). The painter keeps its
    // own reference to `cr` until the next retarget or detach; the caller finishes the
    // surface. False (and detached) when `cr` is in an error state. Not in the builds
    // without Cairo.
    bool retarget(cairo_t* cr, int width, int height);
    // Lays every shape on `sink` from now on, as coverage in its colour, fitting the
    // canvas to `width` x `height` device pixels (nothing is laid outside them). The
    // sink is not owned and must outlive the next retarget or detach; masks it kept for
    // another target are forgotten. False (and detached) for an empty size.
    bool retarget(CoverageSink& sink, int width, int height);
    // Drawing does nothing from now on, until the next retarget.
    void detach();
    bool attached() const;

    // The logical corners of the canvas: top-left (x0, y0), bottom-right (x1, y1).
    void set_corners(double x0, double y0, double x1, double y1);
    const Fit& fit() const { return m_fit; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The labels every clear paints again, in order, over the background.
    void set_labels(std::span<const Label> labels, const LabelFont& font);
    // Where the labels' text comes from: in place of Cairo's (on a sink too), or
    // without Cairo; none draws no text there.
    void set_text_rasteriser(TextRasteriser rasteriser);
    // Finds and opens the labels' font now, which the first clear would otherwise do:
    // with a cold font cache or on a loaded machine that takes long. Nothing where the
    // text comes from a rasteriser.
    void load_label_font() const;

    // The colour of the last clear, white until then.
    Rgb background() const { return m_background; }

    void draw(const DrawCall& call) override;

    // Makes everything drawn so far visible in the target's memory.
    void flush();
    // The box around the device pixels changed since the last call, within the image;
    // resets them.
    Rect take_dirty();
    // The same as a few areas apart from one another (none overlap or touch), added to
    // `into`; resets them.
    void take_dirty_areas(std::vector<Rect>& into);
    void mark_all_dirty();

    // On pixel memory the solid shapes are laid straight onto the pixels and the dotted
    // outlines stamped from masks; with `paths_only` everything goes through Cairo's
    // paths instead, as on other targets (a reference to compare the pictures with).
    void set_paths_only(bool paths_only);

private:
    // What is drawn on: its parts are the build's own (painter_cairo.cpp or
    // painter_pixels.cpp), and so is its end.
    struct Target;
    struct TargetEnd {
        void operator()(Target* target) const;
    };
    using TargetPtr = std::unique_ptr<Target, TargetEnd>;
    struct Stamps;

    struct OwnLabel {
        std::string text;
        Rgb color;
        int left_twips, top_twips;
        // Its text from the host, and the scale and the place within a pixel it was
        // made for (none yet while the scale is 0).
        TextMask mask;
        double mask_scale = 0.0, mask_dx = 0.0, mask_dy = 0.0;
        // Its mask on a coverage sink, when kept there (0 when not yet).
        std::uint32_t kept = 0;
    };

    void paint_clear(Rgb color);
    // The same on a coverage sink (none without Cairo).
    void lay_call(const DrawCall& call);
    void lay_clear(Rgb color);
    void lay_labels();
    void lay_circle(const DrawCall& call);
    // A dotted line and a dotted circle too small for its dots to follow the arc
    // straight, laid over the box from (x0, y0) to (x1, y1): the build's own way.
    void lay_dotted_line(double ax, double ay, double bx, double by, double x0, double y0, double x1,
                         double y1, Rgb color);
    void lay_bent_dotted_ring(double cx, double cy, double radius, double reach, Rgb color);
    // Draws `shape` into coverage tiles over the box from (x0, y0) to (x1, y1) and
    // lays what it covers in `color`. `shape(plane, ox, oy)` draws into a tile whose
    // top-left corner is (ox, oy) in device pixels and returns what it wrote.
    template <class Shape>
    void lay_tiles(double x0, double y0, double x1, double y1, Rgb color, const Shape& shape);
    // Paths filled with Cairo into coverage over that box, laid in `color`.
    template <class Paths>
    void lay_paths(double x0, double y0, double x1, double y1, Rgb color, const Paths& paths);
    // Lays kept mask `id` of `box` (within the mask) with its corner at (x, y), clipped to the image.
    void lay_kept(std::uint32_t id, const Rect& box, int x, int y, Rgb color);
    // The sink's masks are gone: every stamp and label is handed over again.
    void forget_kept();
    void paint_line(const DrawCall& call);
    // A line not laid straight onto the pixels: a dotted one, or any on a target that
    // has no pixels of its own.
    void paint_other_line(const Pen& pen, double ax, double ay, double bx, double by);
    void paint_circle(const DrawCall& call);
    void paint_point(const DrawCall& call);

    // A target over pixel memory; none when it cannot be drawn into.
    static TargetPtr memory_target(const PixelPlane& pixels);
    static TargetPtr sink_target(CoverageSink& sink);
    void attach(TargetPtr target, int width, int height);
    // The sink the shapes are laid on, if the target is one.
    CoverageSink* sink() const;
    // The masks of a sink are of no use on another target; a new sink's are kept on
    // it, none of those made before.
    void drop_stamps_of_sink();
    void keep_stamps_on_sink();
    // Counts the box from (x0, y0) to (x1, y1) as changed; the part within the image.
    Rect widen_dirty(double x0, double y0, double x1, double y1);
    // Counts `area` as changed.
    void note(const Rect& area);
    // Sets the pen's colour and width; true when its outline is to be drawn dotted.
    bool set_pen(const Pen& pen);
    static bool dotted(const Pen& pen) { return pen.style == kDotted && pen.width <= 1; }
    double pen_width(const Pen& pen) const;
    void set_colour(Rgb color);
    void paint_labels();
    // Where a label's top-left corner falls at the current scale: the device pixel, and
    // the place within it (fractions of one).
    struct LabelSpot {
        int left = 0, top = 0;
        double dx = 0.0, dy = 0.0;
        // Its mask was made for another scale or place and is to be made again.
        bool remake = false;
    };
    // `label`'s spot, which its mask counts as made for from now on; none where it falls
    // nowhere.
    std::optional<LabelSpot> label_spot(OwnLabel& label);
    // The masks of the labels of `orders`, from the rasteriser or the build's own text.
    std::vector<TextMask> label_masks(std::span<const TextOrder> orders) const;
    // What a label at `spot` is to be drawn as.
    TextOrder label_order(const OwnLabel& label, const LabelSpot& spot) const;
    // Each label's spot now (none where it falls nowhere), with the masks made again of
    // those whose spot changed, and of those not kept on the sink when `unkept_too`, all
    // at once; `remade` gets the labels whose masks were made.
    std::vector<std::optional<LabelSpot>> place_labels(bool unkept_too, std::vector<OwnLabel*>& remade);
    // The small shapes drawn from masks on pixel memory.
    enum class Stamp { Disc, DottedRing };
    // Draws `shape` of `radius` about (cx, cy), in device pixels, from its mask; false
    // when it is to be drawn otherwise (a context the caller gave, a large shape).
    bool stamp(Stamp shape, double cx, double cy, double radius, Rgb color);
    // Whether `shape` of `radius`, reaching `reach` device pixels from its centre, is
    // drawn from a mask at all.
    bool stamp_fits(Stamp shape, double radius, double reach) const;
    // Whether shapes are laid straight onto the target's pixels.
    bool direct() const;
    // The target's pixels, to be written beside Cairo.
    PixelPlane plane();
    // The context, to draw with Cairo after pixels were written beside it.
    cairo_t* cairo();
    // What Cairo just drew within the box from (x0, y0) to (x1, y1) counts as changed
    // and is made opaque.
    void drawn_by_cairo(double x0, double y0, double x1, double y1);

    // More areas apart than this are joined by twos.
    static constexpr std::size_t kMostDirtyAreas = 16;

    TargetPtr m_target;
    // The numbers of the masks handed to a sink: the last one given.
    std::uint32_t m_last_kept = 0;
    // A tile of coverage for a sink, made once.
    std::vector<std::uint8_t> m_tile;
    std::unique_ptr<Stamps> m_stamps;
    int m_width = 0;
    int m_height = 0;
    double m_corners[4] = {-320.0, 240.0, 320.0, -240.0};
    Fit m_fit;
    Rgb m_background = 0xffffff;
    std::vector<Rect> m_dirty;
    bool m_paths_only = false;
    // Pixels were written beside Cairo since it last drew.
    bool m_direct = false;
    // Cairo drew since its work was last flushed to memory.
    bool m_cairo_drew = false;
    std::vector<OwnLabel> m_labels;
    TextRasteriser m_text;
    std::string m_label_family;
    double m_label_pixels = 13.0;
    bool m_label_bold = false;
};

}  // namespace dizirar8
