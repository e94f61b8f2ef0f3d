// The show on X11: its own borderless window over every monitor, kept above the
// others, or a window it is handed (a screen-saver framework's, a preview pane, the
// root window), which stays its owner's: nothing is mapped, raised or made full screen
// there, the cursor and the input are left to the owner, and the show ends quietly
// when the window is destroyed. The canvas is fitted to the primary monitor, the
// background beside it; the picture is composited on the server from the presenter's
// calls (or, where the server cannot composite, drawn into memory the server reads),
// and nothing is sent while nobody can see the window.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/painter/presenter.h"
#include "platform/x11/compositor.h"
#include "platform/x11/connection.h"
#include "platform/x11/picture.h"
#include "platform/x11/sight.h"

namespace dizirar8 {

class X11Window final : public Backend {
public:
    // Made by open_x11_window and open_hosted_x11_window (x11.h).
    friend std::variant<std::unique_ptr<Backend>, std::string> open_x11_window();
    friend std::variant<std::unique_ptr<Backend>, std::string> open_hosted_x11_window(std::uint32_t window);

    // Closes the window, which takes the blank cursor with it, and the connection.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // Makes the show's own window, hidden, with its hints to the window manager; or takes
    // the window handed over, whose input and cursor stay its owner's.
    void open(const WindowDesign& design) override;
    // Maps the show's own window and asks for full screen over every monitor.
    void show() override;
    // Stops drawing into the window (destroying it when it is the show's own) and lets
    // go of the picture.
    void close() override;
    // A blank cursor on the show's own window; a handed-over one's is left alone.
    void show_cursor(bool shown) override;
    bool is_open() const override { return m_window != 0; }
    std::optional<std::string> failure() const override { return m_failure; }
    void set_corners(float x1, float y1, float x2, float y2) override {
        m_presenter.set_corners(x1, y1, x2, y2);
    }
    Surface& surface() override { return m_presenter; }
    // Reads the connection when it may have sent something (the kernel's signal says
    // so), and hands over what came.
    bool poll(InputSink& sink) override;
    // Puts each changed area from the shared memory; nothing while nobody can see it.
    void present() override;
    // A sleep for a TimeOut; the connection watched for the others.
    bool wait(double deadline, Wait which) override;

private:
    using Event = Reply<xcb_generic_event_t>;

    // `handed` is the window handed over, 0 for one of the show's own.
    X11Window(std::unique_ptr<X11Connection> x, xcb_window_t handed);

    bool own() const { return m_handed == 0; }
    void make_own_window(const WindowDesign& design);
    void set_properties(const WindowDesign& design);
    void ask_window_manager();
    // Watches whether anybody can see the window, as it stands now (`mapped` or not):
    // the server's screen saver, the monitors' power. Nothing is pushed while nobody
    // can; the whole picture is, once somebody can again.
    void watch_sight(bool mapped);
    // Whether the server's screen saver, in `state` and of `kind` in `saver_window`,
    // hides the window: not when it shows itself in the very window the show draws in.
    bool saver_hides(std::uint8_t state, std::uint8_t kind, xcb_window_t saver_window);
    // Asks whether the monitors are powered; the answer is taken when it comes.
    void ask_monitors();
    void take_monitors_answer();

    // Lets go of the window: stops drawing into it, forgets its events.
    void forget_window();
    // False, with the failure noted and the window forgotten, once the connection broke.
    bool check_connection();
    // Whether the server may have sent something that is not read yet: when the kernel
    // signals what comes, that it did (or a second passed); else after a sleep, or a
    // long wait that saw the connection readable, or once `interval` has passed since
    // the last read.
    bool may_read(double now, double interval) const;
    // Reads what the server has sent; true when that broke the connection.
    bool fetch_events();
    // What the library read while it flushed or waited for an answer, kept; whether
    // anything is kept.
    bool has_queued();
    // Keeps an event read for handling, or takes note of a completion, and notes at
    // once what it says of the window's sight.
    void keep(xcb_generic_event_t* e);
    void note_sight(const xcb_generic_event_t* event);
    void handle(const xcb_generic_event_t* event, InputSink& sink);
    void configured(const xcb_configure_notify_event_t* e, InputSink& sink);
    // The whole picture drawn again for the window's size: on the server, or into new memory.
    void refit();
    // The part of the picture that changed, the part uncovered, or all of it (`whole`)
    // composited on the server.
    void present_composited(bool whole);
    // The screen may have changed (its size, a monitor's mode or place), as `notice`
    // says: what it is now is asked and the window follows, unless an answer asked for
    // after the notice was sent has been followed already.
    void screen_changed(const xcb_generic_event_t* notice, InputSink& sink);
    void follow_screen(InputSink& sink);
    // Where the pointer is now (by the answer to `asked`, when asked already), handed
    // over as no move: the screen or the window changed under it, and no user moved it.
    void place_pointer(InputSink& sink, xcb_query_pointer_cookie_t asked = {});
    // The window's place on the screen into `placed`, its size left as it is.
    void find_on_root(Rect& placed) const;
    // Asks for the keyboard while the window is on the screen, so that keys still come
    // when another client takes the focus; while another client holds the keyboard, it
    // is asked for again every kHoldRetry seconds. The window lets go of it as it closes.
    void hold_keyboard();
    bool keyboard_due(double now) const {
        return m_wants_keyboard && !m_holds_keyboard && now >= m_hold_next;
    }
    LogicalPoint logical(int root_x, int root_y) const;

    std::unique_ptr<X11Connection> m_x;
    Presenter m_presenter;
    X11Picture m_picture;
    X11Compositor m_compositor;
    // Drawn with m_compositor rather than into m_picture.
    bool m_composited = false;
    std::optional<std::string> m_failure;
    const xcb_window_t m_handed;
    xcb_window_t m_window = 0;
    xcb_window_t m_root = 0;
    std::uint8_t m_depth = 24;
    xcb_visualid_t m_visual = 0;
    PixelFormat m_format;
    bool m_shown = false;
    xcb_cursor_t m_blank_cursor = 0;

    std::vector<Rect> m_monitors;
    Cover m_cover;
    // Where the window is on the screen and how big, as last configured, and where it
    // was last asked to be.
    Rect m_placed;
    Rect m_requested;
    int m_root_width = 0, m_root_height = 0;
    // The sequence number of the last question about the screen, 0 before the first.
    std::uint32_t m_screen_asked = 0;
    // Whether the window is mapped and so should hold the keyboard, whether it does,
    // and when to ask again after the server said no.
    bool m_wants_keyboard = false;
    bool m_holds_keyboard = false;
    double m_hold_next = 0.0;
    // Whether a handed-over window was mapped when it was handed over (one mapped
    // inside an unmapped one counts as mapped: no event would say when that one is).
    bool m_handed_mapped = true;

    // When the connection was last read, and whether a wait saw it readable since.
    double m_last_read = 0.0;
    bool m_readable = true;
    // The kernel signals as data comes in on the connection.
    bool m_signalled = false;
    Sight m_sight;
    // The question about the monitors' power that is not answered yet, if any.
    unsigned m_monitors_asked = 0;
    std::vector<Rect> m_puts;  // the areas of one push
    // Parts of the window uncovered since the last push.
    Rect m_exposed;
    std::deque<Event> m_events;
};

}  // namespace dizirar8
