// The memory a window's picture is drawn in and how it reaches the window: a shared
// memory segment the server reads straight from where it can (no copy, no round
// trip), plain memory sent in requests where it cannot (a display on another machine),
// or where the window's pixels are not the picture's 32-bit words (15, 16 or 30 bits):
// then each put brings its rows into the window's layout as it sends them.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "platform/x11/connection.h"
#include "platform/x11/pixel_format.h"

namespace dizirar8 {

class X11Picture {
public:
    explicit X11Picture(X11Connection& x) : m_x(x) {}
    ~X11Picture() { release(); }
    X11Picture(const X11Picture&) = delete;
    X11Picture& operator=(const X11Picture&) = delete;

    // Memory for `width` x `height` pixels of 32 bits (0x··RRGGBB), for `window`, whose
    // depth is `depth` and whose pixels are laid out as `format`. The reason when there
    // is none.
    std::optional<std::string> allocate(xcb_window_t window, std::uint8_t depth, const PixelFormat& format,
                                        int width, int height);
    void release();

    void* pixels() { return m_pixels; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }

    // Sends the part `r` of the picture to the same place in the window.
    void put(const Rect& r);
    // Sends each of `areas` so; the server is asked to say when it has read them only
    // for the last large one (it reads them in order).
    void put(std::span<const Rect> areas);
    // Until the server has read the last large put, the memory must not be drawn in;
    // true while that may still be so.
    bool busy() const { return m_busy; }
    // The server's word that it has read a put (MIT-SHM's completion event).
    void completion_seen(const xcb_generic_event_t* event);

private:
    std::optional<std::string> allocate_plain();
    void put(const Rect& r, bool last_large);
    // Sends the part `r`, within the picture, in the window's layout, in requests of at
    // most `most` bytes of pixels.
    void put_converted(const Rect& r, std::size_t most);

    X11Connection& m_x;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    std::uint8_t m_depth = 24;
    void* m_pixels = nullptr;
    std::size_t m_bytes = 0;
    int m_width = 0, m_height = 0;
    xcb_shm_seg_t m_segment = 0;
    bool m_busy = false;
    std::vector<std::uint32_t> m_plain;  // the memory where no segment can be shared
    std::vector<std::uint32_t> m_rows;   // a part of it laid out for one request
    // Where the window's layout is not the picture's: the conversion, and a part of
    // the picture in the window's layout for one request.
    std::unique_ptr<PixelConverter> m_converter;
    std::vector<std::uint8_t> m_converted;
};

}  // namespace dizirar8
