// The picture, the pushes, the events and the waits of every X11 window of the show.
#include "surface/x11/session.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
// xcb_poll_for_reply: an answer taken once it has come, never waited for.
#include <xcb/xcbext.h>

#include <span>

#include "surface/drawing.h"
#include "surface/system/end_signals.h"
#include "surface/system/monotonic.h"
#include "surface/system/readable_signal.h"

namespace dizirar8 {

namespace {

// How long a push waits for the server to finish reading the put before it, at most.
constexpr double kPutReadLimit = 0.1;
// Where the kernel cannot signal what comes in, PumpEvents reads the connection after
// each wait that may have let something in (a sleep, or a long wait that saw it
// readable), and otherwise at most this often; in between it handles what was read
// already. Pumps come in bursts, many within a millisecond, and a read that finds
// nothing is a system call for nothing. While nothing is pushed, a push reads as
// often, so that the window's coming back into sight is not left for a pump that may
// be strokes away.
constexpr double kReadInterval = 0.05;
// Where it can, a read at least this often all the same: were the signal ever lost,
// a key would still end the show.
constexpr double kSignalledReadInterval = 1.0;

}  // namespace

void load_label_font(const Presenter& presenter) {
    EndSignals::end_at_once(true);
    presenter.load_label_font();
    EndSignals::end_at_once(false);
}

X11Session::X11Session(std::unique_ptr<X11Connection> x, Dispatch dispatch)
    : m_x(std::move(x)), m_dispatch(std::move(dispatch)), m_presenter(kSystemWindowColor), m_picture(*m_x) {
    m_signalled = ReadableSignal::watch(m_x->fd());
}

X11Session::~X11Session() {
    if (m_signalled) ReadableSignal::unwatch(m_x->fd());
    m_presenter.detach();
    if (!m_x->broken()) {
        m_picture.release();
        xcb_flush(m_x->get());
    }
}

void X11Session::attach(xcb_window_t window, std::uint8_t depth, const PixelFormat& format, bool owned) {
    m_window = window;
    m_depth = depth;
    m_format = format;
    m_owned = owned;
}

void X11Session::close() {
    if (m_owned && m_window != 0 && !m_x->broken()) {
        // The show's own window may hold the keyboard: it is let go of first.
        xcb_ungrab_keyboard(m_x->get(), XCB_CURRENT_TIME);
        xcb_destroy_window(m_x->get(), m_window);
    }
    m_presenter.detach();
    if (m_window == 0) return;
    if (!m_x->broken()) {
        m_picture.release();
        xcb_flush(m_x->get());
    }
    forget_window();
}

void X11Session::forget_window() {
    m_window = 0;
    m_events.clear();
}

bool X11Session::check_connection() {
    if (!m_x->broken()) return true;
    // An end signal cuts the connection itself: no failure of the display's.
    if (!m_failure && !EndSignals::received()) {
        m_failure = "lost the display: the connection to " + m_x->name() + " broke";
    }
    // Nothing more can be said to the server; the window went with the connection.
    m_presenter.detach();
    forget_window();
    return false;
}

void X11Session::watch_sight(xcb_window_t root, bool mapped) {
    m_root = root;
    m_sight.set(Sight::Cover::Unmapped, !mapped);
    xcb_connection_t* c = m_x->get();
    // Both questions at once: one round trip.
    xcb_dpms_info_cookie_t monitors{};
    if (m_x->dpms()) monitors = xcb_dpms_info(c);
    xcb_screensaver_query_info_cookie_t info{};
    if (m_x->saver()) {
        xcb_screensaver_select_input(c, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        info = xcb_screensaver_query_info(c, root);
    }
    if (monitors.sequence != 0) {
        if (const auto r = reply(xcb_dpms_info_reply(c, monitors, nullptr))) {
            m_sight.set(Sight::Cover::MonitorsOff, r->state != 0 && r->power_level != XCB_DPMS_DPMS_MODE_ON);
        }
    }
    if (info.sequence != 0) {
        if (const auto r = reply(xcb_screensaver_query_info_reply(c, info, nullptr))) {
            m_sight.set(Sight::Cover::Saver, saver_hides(r->state, r->kind, r->saver_window));
        }
    }
}

void X11Session::end_blanking_on_start() {
    if (!m_sight.covered_by(Sight::Cover::Saver) || m_sight.covered_by(Sight::Cover::MonitorsOff)) return;
    // The notify that the saver went off clears the cover, and the whole picture follows.
    xcb_force_screen_saver(m_x->get(), XCB_SCREEN_SAVER_RESET);
}

bool X11Session::saver_hides(std::uint8_t state, std::uint8_t kind, xcb_window_t saver_window) {
    if (state != XCB_SCREENSAVER_STATE_ON && state != XCB_SCREENSAVER_STATE_CYCLE) return false;
    if (kind != XCB_SCREENSAVER_KIND_EXTERNAL || m_window == 0) return true;
    // A saver of a client's own shows that client's window, which may hold ours.
    xcb_connection_t* c = m_x->get();
    for (xcb_window_t w = m_window; w != 0 && w != m_root;) {
        if (w == saver_window) return false;
        const auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) break;
        w = tree->parent;
    }
    return true;
}

void X11Session::ask_monitors() {
    // The monitors' power comes with no event: it is asked at the start and whenever
    // the screen saver goes on or off, as the server's own power saving sets it with
    // the saver, and an answer already asked for is awaited.
    if (!m_x->dpms() || m_monitors_asked != 0) return;
    m_monitors_asked = xcb_dpms_info(m_x->get()).sequence;
}

void X11Session::take_monitors_answer() {
    if (m_monitors_asked == 0) return;
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(m_x->get(), m_monitors_asked, &answer, &error) == 0) return;
    m_monitors_asked = 0;
    std::free(error);
    if (const auto r = reply(static_cast<xcb_dpms_info_reply_t*>(answer))) {
        // Powered down only counts while power saving is on at all.
        m_sight.set(Sight::Cover::MonitorsOff, r->state != 0 && r->power_level != XCB_DPMS_DPMS_MODE_ON);
    }
}

bool X11Session::may_read(double now, double interval) const {
    if (m_readable) return true;
    if (m_signalled) return ReadableSignal::pending() || now - m_last_read >= kSignalledReadInterval;
    return now - m_last_read >= interval;
}

bool X11Session::fetch_events() {
    xcb_connection_t* c = m_x->get();
    if (m_signalled) ReadableSignal::take();
    m_readable = false;
    m_last_read = monotonic_now();
    // What the library has queued, or else one read of the connection, then what it
    // brought: asking again would read again, and find nothing.
    for (xcb_generic_event_t* e = xcb_poll_for_event(c); e != nullptr; e = xcb_poll_for_queued_event(c)) {
        keep(e);
    }
    take_monitors_answer();
    return !check_connection();
}

bool X11Session::has_queued() {
    // What the library read while it flushed or waited for an answer: the socket no
    // longer shows it.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_x->get())) keep(e);
    take_monitors_answer();
    return !m_events.empty();
}

void X11Session::keep(xcb_generic_event_t* e) {
    const std::uint8_t completion = static_cast<std::uint8_t>(m_x->shm_first_event() + XCB_SHM_COMPLETION);
    if (m_x->shm() && (e->response_type & 0x7f) == completion) {
        m_picture.completion_seen(e);
        std::free(e);
        return;
    }
    note_sight(e);
    m_events.push_back(reply(e));
}

void X11Session::note_sight(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (m_x->saver() && type == m_x->saver_first_event() + XCB_SCREENSAVER_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_screensaver_notify_event_t*>(event);
        if (e->root != m_root) return;
        m_sight.set(Sight::Cover::Saver, saver_hides(e->state, e->kind, e->window));
        ask_monitors();
        return;
    }
    switch (type) {
        case XCB_VISIBILITY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            if (e->window == m_window) {
                m_sight.set(Sight::Cover::Obscured, e->state == XCB_VISIBILITY_FULLY_OBSCURED);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (e->window == m_window) m_sight.set(Sight::Cover::Unmapped, true);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (e->window == m_window) m_sight.set(Sight::Cover::Unmapped, false);
            break;
        }
        default:
            break;
    }
}

bool X11Session::handle_events() {
    while (is_open() && !m_events.empty()) {
        const Event event = std::move(m_events.front());
        m_events.pop_front();
        handle(event.get());
    }
    return is_open();
}

void X11Session::handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
        case 0: {
            // A request of ours that the server refused: what the show draws or asks
            // for next would be built on it.
            if (!m_failure) m_failure = m_x->describe(reinterpret_cast<const xcb_generic_error_t*>(event));
            close();
            break;
        }
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
            m_exposed = bounding_box(m_exposed, Rect{e->x, e->y, e->width, e->height});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (e->window == m_window) {
                m_window = 0;
                m_presenter.detach();
                m_picture.release();
            }
            break;
        }
        default:
            m_dispatch(event);
            break;
    }
}

void X11Session::new_picture(int width, int height, const Rect& canvas) {
    m_presenter.detach();
    if (auto why = m_picture.allocate(m_window, m_depth, m_format, width, height)) {
        m_failure = "cannot make the show's picture: " + *why;
        close();
        return;
    }
    if (!m_presenter.retarget(m_picture.pixels(), width, height, m_picture.stride(), canvas)) {
        m_failure = "cannot draw into the show's picture of " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels";
        close();
    }
}

void X11Session::push() {
    if (!is_open() || !m_shown) return;
    // A pump may be strokes away: whether the window came back into sight (or went
    // out of it) is read here too, at once where the kernel signals it.
    if ((m_signalled || !m_sight.seen()) && may_read(monotonic_now(), kReadInterval)) {
        if (fetch_events() || !is_open()) return;
    }
    const bool seen = m_sight.seen();
    // Back in sight: the server shows whatever it kept, or nothing, until the whole
    // picture is put again.
    const bool whole = seen && m_sight.take_return();
    if (!whole && !m_presenter.has_changes() && (m_exposed.empty() || !seen)) {
        m_exposed = {};
        m_presenter.pushed(monotonic_now());
        return;
    }
    // The server may still be reading the last put from the memory about to be drawn in.
    const double give_up = monotonic_now() + kPutReadLimit;
    while (m_picture.busy()) {
        if (fetch_events() || !is_open()) return;
        if (!m_picture.busy()) break;
        // A connection that broke stays readable: the deadline is watched here too.
        const int fd = m_x->fd();
        if (monotonic_now() >= give_up || !wait_readable(&fd, 1, give_up)) break;
    }
    if (!is_open()) return;
    // Drawn as always, seen or not, so that the show keeps its pace and the picture is
    // current when it is put again.
    const std::span<const Rect> changed = m_presenter.take_changed_areas();
    if (!seen) {
        // Nobody sees it: nothing is sent, which costs the server nothing either.
        m_exposed = {};
        m_presenter.pushed(monotonic_now());
        return;
    }
    if (whole) {
        m_puts.assign(1, Rect{0, 0, m_presenter.width(), m_presenter.height()});
    } else {
        // Each changed area is put on its own: together they are far less than the box
        // around them all.
        m_puts.assign(changed.begin(), changed.end());
        if (!m_exposed.empty()) m_puts.push_back(m_exposed);
    }
    m_exposed = {};
    if (!m_puts.empty()) m_picture.put(m_puts);
    xcb_flush(m_x->get());
    m_presenter.pushed(monotonic_now());
    check_connection();
}

int X11Session::pump() {
    if (!is_open()) return 0;
    if (EndSignals::received()) {
        close();
        return 0;
    }
    const double now = monotonic_now();
    if (may_read(now, kReadInterval)) {
        fetch_events();
    } else {
        // What the library read as it flushed or waited for an answer costs no read.
        has_queued();
    }
    if (!handle_events()) return 0;
    if (!m_exposed.empty() || m_sight.returned() || m_presenter.push_due(now)) push();
    return is_open() ? 1 : 0;
}

void X11Session::sleep_until(double deadline) {
    // Nothing was drawn while asleep: the screen is as current as the push before the
    // wait left it, and the drawing after it need not be pushed at once.
    if (const auto current = sleep_on(*this, deadline)) m_presenter.pushed(*current);
}

void X11Session::pump_until(double deadline) {
    if (const auto current = pump_on(*this, deadline)) m_presenter.pushed(*current);
}

}  // namespace dizirar8
