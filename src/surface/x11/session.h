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
#include "surface/x11/sight.h"

namespace dizirar8 {

// Finds and opens the labels' font before anything is on the screen. It can take long
// (a cold font cache, a loaded machine, a font folder on a slow disc), in a library that
// watches no signal: meanwhile an end signal ends the program at once, as nothing of
// the show is there to tidy up (the server frees what the connection made).
void load_label_font(const Presenter& presenter);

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

    // Draws in `window`, of `depth` and pixels laid out as `format`, from now on;
    // `owned` when it is the show's own, which closing destroys.
    void attach(xcb_window_t window, std::uint8_t depth, const PixelFormat& format, bool owned);
    xcb_window_t window() const { return m_window; }
    // Pushes reach the window only once it is shown.
    void set_shown() { m_shown = true; }
    bool shown() const { return m_shown; }
    // Watches whether anybody can see the window, which is on the screen of `root`:
    // the server's screen saver, the monitors' power, and the window's own state,
    // `mapped` or not as it stands now. Nothing is pushed while nobody can; the whole
    // picture is, once somebody can again.
    void watch_sight(xcb_window_t root, bool mapped);
    // Ends the server's own blanking when it is on while the monitors are powered: the
    // show's window was made for the user to see now. Blanking that comes later, and
    // the monitors' power saving, are left alone.
    void end_blanking_on_start();
    const Sight& sight() const { return m_sight; }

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
    void may_have_sent() override { m_readable = true; }
    // Told by the kernel's signal what came while the show slept, if anything.
    void slept() override {
        if (!m_signalled) m_readable = true;
    }
    bool has_queued() override;

private:
    using Event = Reply<xcb_generic_event_t>;

    // Lets go of the window: stops drawing into it, forgets its events.
    void forget_window();
    // Whether the server may have sent something that is not read yet: when the kernel
    // signals what comes, that it did (or a second passed); else after a sleep, or a
    // long wait that saw the connection readable, or once `interval` has passed since
    // the last read.
    bool may_read(double now, double interval) const;
    // Reads what the server has sent; true when that broke the connection.
    bool fetch_events();
    // Keeps an event read for handling, or takes note of a completion, and notes at
    // once what it says of the window's sight.
    void keep(xcb_generic_event_t* e);
    void note_sight(const xcb_generic_event_t* event);
    // Whether the server's screen saver, in `state` and of `kind` in `saver_window`,
    // hides the window: not when it shows itself in the very window the show draws in.
    bool saver_hides(std::uint8_t state, std::uint8_t kind, xcb_window_t saver_window);
    // Asks whether the monitors are powered; the answer is taken when it comes.
    void ask_monitors();
    void take_monitors_answer();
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
    PixelFormat m_format;
    bool m_shown = false;
    // When a pump last read the connection, and whether a wait saw it readable since.
    double m_last_read = 0.0;
    bool m_readable = true;
    // The kernel signals as data comes in on the connection.
    bool m_signalled = false;
    Sight m_sight;
    xcb_window_t m_root = 0;
    // The question about the monitors' power that is not answered yet, if any.
    unsigned m_monitors_asked = 0;
    std::vector<Rect> m_puts;  // the areas of one push
    // Parts of the window uncovered since the last push.
    Rect m_exposed;
    std::deque<Event> m_events;
};

}  // namespace dizirar8
