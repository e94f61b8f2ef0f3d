// What the two ways of showing on X11 hold, the show's own window and a window handed
// over by a screen-saver framework: the connection, the picture in memory the server
// reads, the presenter drawing into it, the pushes, the events, the waits and why the
// show could not go on. Each window kind holds one and hands it the events that are
// its own.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "surface/cairo/presenter.h"
#include "surface/layout.h"
#include "surface/system/display_waits.h"
#include "surface/x11/connection.h"
#include "surface/x11/picture.h"

namespace dizirar8 {

class X11Session final : public WaitedDisplay {
public:
    // An event for the window kind to handle: everything but the picture's completions,
    // the window's exposures and its destruction, which are handled here.
    using Dispatch = std::function<void(const xcb_generic_event_t*)>;

    X11Session(std::unique_ptr<X11Connection> x, Dispatch dispatch);
    ~X11Session() override;
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    X11Connection& x() { return *m_x; }
    const X11Connection& x() const { return *m_x; }
    Presenter& presenter() { return m_presenter; }
    const Presenter& presenter() const { return m_presenter; }
    const std::optional<std::string>& failure() const { return m_failure; }
    // Notes why the show cannot go on.
    void set_failure(std::string why) { m_failure = std::move(why); }

    // Draws in `window` from now on; `owned` when it is the show's own, which closing
    // destroys.
    void attach(xcb_window_t window, std::uint8_t depth, bool owned);
    xcb_window_t window() const { return m_window; }
    // Pushes reach the window only once it is shown.
    void set_shown() { m_shown = true; }
    bool shown() const { return m_shown; }

    // New memory of `width` x `height` for the window, with the canvas fitted into
    // `canvas` and the whole picture drawn again into it at the next push.
    void new_picture(int width, int height, const Rect& canvas);
    // False, with the failure noted and the window forgotten, once the connection broke.
    bool check_connection();
    // Shows the window what changed since the last push.
    void push();

    // The waits, with the picture pushed as each starts.
    void sleep_until(double deadline);
    void pump_until(double deadline);

    bool is_open() const override { return m_window != 0; }
    int pump() override;
    // Stops drawing into the window (destroying it when it is the show's own) and lets
    // go of the picture; the window counts as closed from then on.
    void close() override;
    void flush() override { xcb_flush(m_x->get()); }
    int fd() const override { return m_x->fd(); }
    // The next pump reads the connection.
    void may_have_sent() override { m_last_read = 0; }
    bool has_queued() override;

private:
    using Event = Reply<xcb_generic_event_t>;

    // Lets go of the window: stops drawing into it, forgets its events.
    void forget_window();
    // Reads what the server has sent; true when that broke the connection.
    bool fetch_events();
    // Keeps an event read for handling, or takes note of a completion.
    void keep(xcb_generic_event_t* e);
    // Handles every event read so far; false once the window is closed.
    bool handle_events();
    void handle(const xcb_generic_event_t* event);

    std::unique_ptr<X11Connection> m_x;
    Dispatch m_dispatch;
    Presenter m_presenter;
    X11Picture m_picture;
    std::optional<std::string> m_failure;
    xcb_window_t m_window = 0;
    bool m_owned = false;
    std::uint8_t m_depth = 24;
    bool m_shown = false;
    double m_last_read = 0.0;
    std::vector<Rect> m_puts;  // the areas of one push
    // Parts of the window uncovered since the last push.
    Rect m_exposed;
    std::deque<Event> m_events;
};

}  // namespace dizirar8
