// What the two ways of showing on X11 share, the show's own window and a window handed
// over by a screen-saver framework: the connection, the picture in memory the server
// reads, the pushes, and the events.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "surface/cairo/pixel_screen.h"
#include "surface/layout.h"
#include "surface/window.h"
#include "surface/x11/connection.h"
#include "surface/x11/picture.h"

namespace dizirar8 {

class X11Screen : public PixelScreen {
public:
    ~X11Screen() override;
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    bool is_open() const override { return m_window != 0; }
    int PumpEvents() override;

protected:
    explicit X11Screen(std::unique_ptr<X11Connection> x);

    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

    // An event for the window kind to handle: everything but the picture's completions,
    // the window's exposures and its destruction, which are handled here.
    virtual void dispatch(const xcb_generic_event_t* event) = 0;
    // Stops drawing into the window and lets go of the picture; the window counts as
    // closed from then on.
    void close() override;
    void push() override;
    void flush_display() override { xcb_flush(m_x->get()); }
    int display_fd() const override { return m_x->fd(); }
    // The next pump reads the connection.
    void display_may_have_sent() override { m_last_read = 0; }
    bool display_has_queued() override;

    // New memory of `width` x `height` for the window, with the canvas fitted into
    // `canvas` and the whole picture drawn again into it at the next push.
    void new_picture(int width, int height, const Rect& canvas);
    // False, with the failure noted and the window forgotten, once the connection broke.
    bool check_connection();

    std::unique_ptr<X11Connection> m_x;
    X11Picture m_picture;
    xcb_window_t m_window = 0;
    std::uint8_t m_depth = 24;
    // Pushes reach the window only once it is shown.
    bool m_shown = false;

private:
    // Reads what the server has sent; true when that broke the connection.
    bool fetch_events();
    // Keeps an event read for handling, or takes note of a completion.
    void keep(xcb_generic_event_t* e);
    // Handles every event read so far; false once the window is closed.
    bool handle_events();
    void handle(const xcb_generic_event_t* event);

    double m_last_read = 0.0;
    std::vector<Rect> m_puts;  // the areas of one push
    // Parts of the window uncovered since the last push.
    Rect m_exposed;
    std::deque<Event> m_events;
};

}  // namespace dizirar8
