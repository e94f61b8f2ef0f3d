// The picture of a pixel backend (X11, Wayland, Win32): the window's whole picture in 32-bit
// memory the backend owns, or laid as coverage on a sink that composites (the X
// server), with the canvas fitted to one part of it (the primary monitor) and the
// background beside it. Drawing calls are kept and drawn only when the backend is
// about to push the picture (before each wait, and at display rate while drawing goes
// on), so that the drawing takes place inside the waits; the calls since the last
// clear are kept, so that a new size, new memory or a part the window lost gets the
// whole picture drawn again rather than a cleared screen.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "platform/layout.h"
#include "platform/painter/painter.h"
#include "platform/surface.h"
#include "platform/window.h"

namespace dizirar8 {

class Presenter : public Surface {
public:
    // The picture starts cleared to `background` with the labels on it.
    explicit Presenter(Rgb background);

    void set_labels(std::span<const Label> labels, const LabelFont& font);
    // Where the labels' text comes from in place of Cairo's.
    void set_text_rasteriser(TextRasteriser rasteriser) {
        m_painter.set_text_rasteriser(std::move(rasteriser));
    }
    // Finds and opens the labels' font now rather than at the first clear.
    void load_label_font() const { m_painter.load_label_font(); }
    // The logical corners of the canvas: top-left (x0, y0), bottom-right (x1, y1).
    void set_corners(double x0, double y0, double x1, double y1);

    // Draws into `pixels` from now on: `width` x `height` pixels of 32 bits, 0xFFRRGGBB
    // in the machine's byte order, rows `stride` bytes apart, with the canvas fitted into
    // `canvas` (clipped to the picture). The memory is not owned and must stay valid
    // until the next retarget or detach. Everything since the last clear is drawn again
    // at the next take_changes, which then reports the whole picture. False (and
    // detached) when Cairo cannot draw into that memory.
    bool retarget(void* pixels, int width, int height, int stride, const Rect& canvas);
#ifndef DIZIRAR8_NO_CAIRO
    // Lays the picture on `sink` from now on (a display server that composites): a
    // picture of `width` x `height` pixels with the canvas fitted into `canvas`. Nothing
    // is kept in memory here but the calls; everything since the last clear is laid
    // again at the next take_changes. The sink is not owned and must outlive the next
    // retarget or detach.
    bool retarget(CoverageSink& sink, int width, int height, const Rect& canvas);
#endif
    // Everything since the last clear drawn again at the next take_changes, which
    // reports the whole picture: the target lost what it showed (a window uncovered).
    void redraw();
    // Other memory of the same size and layout that already holds the picture as it
    // stood at the last take_changes (a second buffer the backend brought up to date):
    // nothing is drawn again. False (and detached) when Cairo cannot draw into it.
    bool move_to(void* pixels);
    void detach();
    bool attached() const {
        return m_painter.attached();
    }

    void draw(const DrawCall& call) override;

    // Draws what has come since the last call and returns the box around the part of
    // the picture that changed (empty when nothing did).
    Rect take_changes();
    // The same as a few areas that neither overlap nor touch (none when nothing
    // changed), valid until the next call.
    std::span<const Rect> take_changed_areas();
    // Whether take_changes has anything to draw or report.
    bool has_changes() const {
        return (m_pixels != nullptr || m_sink != nullptr) &&
               (m_bands_due || m_all_changed || m_drawn < m_since_clear.size());
    }

    int width() const {
        return m_width;
    }
    int height() const {
        return m_height;
    }
    // Where the canvas lies in the picture, and how it is fitted there.
    const Rect& canvas() const {
        return m_canvas;
    }
    const Fit& fit() const {
        return m_painter.fit();
    }
    Rgb background() const {
        return m_background;
    }
    // The calls since the last clear, that clear first.
    std::span<const DrawCall> picture() const {
        return m_since_clear;
    }

private:
    // A sink's coordinates from the canvas's, which the painter lays in.
    class CanvasSink final : public CoverageSink {
    public:
        CoverageSink* to = nullptr;
        int dx = 0, dy = 0;
        void fill(const Rect& a, Rgb color) override { to->fill(moved(a), color); }
        void lay(const std::uint8_t* coverage, int stride, const Rect& a, Rgb color) override {
            to->lay(coverage, stride, moved(a), color);
        }
        void keep(std::uint32_t id, const std::uint8_t* coverage, int width, int height) override {
            to->keep(id, coverage, width, height);
        }
        void lay_kept(std::uint32_t id, const Rect& part, int x, int y, Rgb color) override {
            to->lay_kept(id, part, x + dx, y + dy, color);
        }
        void forget() override { to->forget(); }

    private:
        Rect moved(const Rect& a) const { return Rect{a.x + dx, a.y + dy, a.width, a.height}; }
    };

    bool attach(void* pixels);
    void fill_beside_canvas();

    Painter m_painter;
    void* m_pixels = nullptr;
    // The sink the picture is laid on instead, if any.
    CoverageSink* m_sink = nullptr;
    CanvasSink m_canvas_sink;
    int m_width = 0, m_height = 0, m_stride = 0;
    Rect m_canvas;
    Rgb m_background;
    std::vector<DrawCall> m_since_clear;
    std::vector<Rect> m_areas;
    // m_since_clear from here on is not drawn yet.
    std::size_t m_drawn = 0;
    // The bands beside the canvas need the background (a clear came, or new memory).
    bool m_bands_due = true;
    bool m_all_changed = true;
};

}  // namespace dizirar8
