// The show drawn on the X server itself, with RENDER: no picture is kept on our side.
// Each mask the painter makes again and again (discs, dotted outlines, the labels) is
// sent once as an 8-bit picture on the server and composited from then on in a solid
// colour onto the window; every other shape goes as a small mask of its own box
// through one scratch picture. A window uncovered is drawn again from the calls.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/painter/coverage_sink.h"
#include "platform/x11/connection.h"

namespace dizirar8 {

class X11Compositor final : public CoverageSink {
public:
    explicit X11Compositor(X11Connection& x) : m_x(x) {}
    ~X11Compositor() override { release(); }
    X11Compositor(const X11Compositor&) = delete;
    X11Compositor& operator=(const X11Compositor&) = delete;

    // Composites onto `window`, whose visual is `visual`, from now on; the reason when
    // the server cannot (no picture format for that visual, or none of 8-bit masks).
    std::optional<std::string> attach(xcb_window_t window, xcb_visualid_t visual);
    // Frees everything on the server (unless the connection broke).
    void release();
    // The window went (destroyed by its owner): its picture went with it.
    void window_gone();
    bool attached() const { return m_window_picture != 0; }

    // What is drawn from now on lands only within `area`, until unclip.
    void clip(const Rect& area);
    void unclip();

    void fill(const Rect& area, Rgb color) override;
    void lay(const std::uint8_t* coverage, int stride, const Rect& area, Rgb color) override;
    void keep(std::uint32_t id, const std::uint8_t* coverage, int width, int height) override;
    void lay_kept(std::uint32_t id, const Rect& part, int x, int y, Rgb color) override;
    void forget() override;

private:
    // The server's formats, asked once: the window visual's and the 8-bit masks'.
    std::optional<std::string> find_formats(xcb_visualid_t visual);
    xcb_render_picture_t solid(Rgb color);
    // Sends `width` x `height` shares from `coverage` (rows `stride` bytes apart) to
    // the top-left corner of `pixmap`.
    void put(xcb_pixmap_t pixmap, const std::uint8_t* coverage, int stride, int width, int height);

    X11Connection& m_x;
    xcb_visualid_t m_visual = 0;
    xcb_render_pictformat_t m_window_format = 0;
    xcb_render_pictformat_t m_mask_format = 0;
    xcb_render_picture_t m_window_picture = 0;
    xcb_gcontext_t m_gc = 0;
    xcb_pixmap_t m_scratch = 0;
    xcb_render_picture_t m_scratch_picture = 0;
    // A solid source for each colour drawn in: the show has a handful.
    std::vector<std::pair<Rgb, xcb_render_picture_t>> m_solids;
    // The kept masks by their number less one (0 where none).
    std::vector<xcb_render_picture_t> m_kept;
    std::vector<std::uint8_t> m_rows;  // shares laid out for one request
};

}  // namespace dizirar8
