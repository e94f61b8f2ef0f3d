// The show's X11 window, its own or one handed over, drawn through the presenter into
// memory the server reads.
#include "platform/x11/x11_window.h"

#include <unistd.h>
#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>

#include "platform/x11/window_icon.h"
#include "platform/x11/x11.h"
// xcb_poll_for_reply: an answer taken once it has come, never waited for.
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/captions/captions.h"
#include "platform/drawing.h"
#include "platform/message_text.h"
#include "platform/posix/display_waits.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/posix/readable_signal.h"

namespace dizirar8 {

namespace {

// How long a push waits for the server to finish reading the put before it, at most.
constexpr double kPutReadLimit = 0.1;
// Where the kernel cannot signal what comes in, a poll reads the connection after
// each wait that may have let something in (a sleep, or a long wait that saw it
// readable), and otherwise at most this often; in between it handles what was read
// already. Polls come in bursts, many within a millisecond, and a read that finds
// nothing is a system call for nothing. While nothing is pushed, a push reads as
// often, so that the window's coming back into sight is not left for a poll that may
// be strokes away.
constexpr double kReadInterval = 0.05;
// Where it can, a read at least this often all the same: were the signal ever lost,
// a key would still end the show.
constexpr double kSignalledReadInterval = 1.0;

// How often the keyboard is asked for while another client holds it: a menu or
// another grab lets go within moments.
constexpr double kHoldRetry = 0.25;
// What the EWMH calls adding a state.
constexpr std::uint32_t kAddState = 1;
// A message from a normal application, as opposed to a pager.
constexpr std::uint32_t kFromApplication = 1;

void change_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                     std::uint8_t format, std::size_t count, const void* data) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format,
                        static_cast<std::uint32_t>(count), data);
}

void change_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                 const std::string& text) {
    change_property(c, w, property, type, 8, text.size(), text.data());
}

void send_to_window_manager(const X11Connection& x, xcb_window_t window, xcb_atom_t message,
                            std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = message;
    std::copy(data.begin(), data.end(), e.data.data32);
    xcb_send_event(x.get(), 0, x.screen()->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
}

std::string window_name(xcb_window_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(window));
    return text;
}

}  // namespace

std::variant<std::unique_ptr<Backend>, std::string> open_x11_window() {
    auto connected = X11Connection::open(nullptr);
    if (auto* why = std::get_if<std::string>(&connected)) return *why;
    auto x = std::move(std::get<std::unique_ptr<X11Connection>>(connected));
    const auto format = x->pixel_format(x->screen(), x->screen()->root_visual, x->screen()->root_depth);
    if (!format) {
        return "the X server at " + x->name() + " shows colours in a way dizirar8 cannot draw in (depth " +
               std::to_string(x->screen()->root_depth) + ")";
    }
    const xcb_visualid_t visual = x->screen()->root_visual;
    auto own = std::unique_ptr<X11Window>(new X11Window(std::move(x), 0));
    own->m_format = *format;
    own->m_visual = visual;
    return std::unique_ptr<Backend>(std::move(own));
}

std::variant<std::unique_ptr<Backend>, std::string> open_hosted_x11_window(std::uint32_t window) {
    auto connected = X11Connection::open(nullptr);
    if (auto* why = std::get_if<std::string>(&connected)) return "cannot open the display: " + *why;
    auto x = std::move(std::get<std::unique_ptr<X11Connection>>(connected));
    xcb_connection_t* c = x->get();
    const xcb_window_t target = window != 0 ? window : x->screen()->root;
    const std::string cannot = "cannot draw in window " + window_name(target) + " on " + x->name() + ": ";

    // Its size and its uncovered parts, whether it is mapped and covered, and its end;
    // nothing of the input, which its owner takes. Asked for before the questions below,
    // so that a window that is there for them cannot go without a word to us.
    const std::uint32_t events[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                    XCB_EVENT_MASK_VISIBILITY_CHANGE};
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(c, target, XCB_CW_EVENT_MASK, events);
    const auto geometry_cookie = xcb_get_geometry(c, target);
    const auto attributes_cookie = xcb_get_window_attributes(c, target);
    const auto select_error = reply(xcb_request_check(c, selected));
    const auto geometry = reply(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
    const auto attributes = reply(xcb_get_window_attributes_reply(c, attributes_cookie, nullptr));
    if (x->broken()) return cannot + "the connection broke";
    if (select_error || !geometry || !attributes) return cannot + "there is no such window";
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) return cannot + "it is an input-only window";
    const xcb_screen_t* screen = x->screen_of(geometry->root);
    if (screen == nullptr) return cannot + "it is on no screen of the display";
    const auto format = x->pixel_format(screen, attributes->visual, geometry->depth);
    if (!format) {
        return cannot + "it shows colours in a way dizirar8 cannot draw in (depth " +
               std::to_string(geometry->depth) + ")";
    }
    auto handed = std::unique_ptr<X11Window>(new X11Window(std::move(x), target));
    handed->m_root = screen->root;
    handed->m_depth = geometry->depth;
    handed->m_visual = attributes->visual;
    handed->m_format = *format;
    handed->m_placed = Rect{0, 0, geometry->width, geometry->height};
    handed->m_handed_mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    return std::unique_ptr<Backend>(std::move(handed));
}

X11Window::X11Window(std::unique_ptr<X11Connection> x, xcb_window_t handed)
    : m_x(std::move(x)),
      m_presenter(kSystemWindowColor),
      m_picture(*m_x),
      m_compositor(*m_x),
      m_handed(handed) {
    m_signalled = ReadableSignal::watch(m_x->fd());
}

X11Window::~X11Window() {
    // Destroying the window takes its blank cursor off the screen; the cursor itself
    // stays the connection's until freed.
    close();
    if (!m_x->broken() && m_blank_cursor != 0) {
        xcb_free_cursor(m_x->get(), m_blank_cursor);
        xcb_flush(m_x->get());
    }
    if (m_signalled) ReadableSignal::unwatch(m_x->fd());
}

void X11Window::open(const WindowDesign& design) {
    m_presenter.set_text_rasteriser(captions::draw);
    m_presenter.set_labels(design.labels, design.label_font);
    // Found and opened by the captions' child before anything is on the screen. It can
    // take long (a cold font cache, a loaded machine, a font folder on a slow disc);
    // an end signal meanwhile lets the show end its usual way.
    captions::load_font(design.label_font);
    if (own()) {
        make_own_window(design);
        return;
    }
    // The window is its owner's to destroy: closing only lets go of it. A framework may
    // hand over its window before it maps it: nothing is pushed until it does.
    m_window = m_handed;
    watch_sight(m_handed_mapped);
}

void X11Window::make_own_window(const WindowDesign& design) {
    X11Connection& x = *m_x;
    xcb_connection_t* c = x.get();
    xcb_screen_t* screen = x.screen();
    m_root = screen->root;
    m_depth = screen->root_depth;
    m_root_width = screen->width_in_pixels;
    m_root_height = screen->height_in_pixels;
    m_monitors = x.monitors();
    m_cover = cover_of(m_monitors, Rect{0, 0, m_root_width, m_root_height});
    m_placed = m_cover.window;
    m_requested = m_placed;

    const xcb_window_t window = xcb_generate_id(c);
    // No background: what the window uncovers keeps its pixels until the picture is put
    // there, instead of flashing a colour first.
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION};
    const Rect& at = m_cover.window;
    const xcb_void_cookie_t made =
        xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window, screen->root,
                                  static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y),
                                  static_cast<std::uint16_t>(at.width), static_cast<std::uint16_t>(at.height),
                                  0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        m_failure = "cannot make the show's window: " + x.describe(error);
        std::free(error);
        return;
    }
    if (!check_connection()) return;
    m_window = window;
    // Pushes go to the window from show() on, which maps it: it counts as mapped until
    // the server says otherwise (a window manager that iconifies it).
    watch_sight(true);
    // The root's size changes with the resolution; a monitor's mode or place may change
    // without it, or after it, which RandR tells of.
    const std::uint32_t root_events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, root_events);
    if (x.randr()) {
        xcb_randr_select_input(c, screen->root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    set_properties(design);
}

void X11Window::set_properties(const WindowDesign& design) {
    const X11Connection& x = *m_x;
    xcb_connection_t* c = x.get();
    const xcb_window_t window = m_window;
    const std::string caption(design.caption);
    change_text(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, caption);
    change_text(c, window, x.atom(Atom::_NET_WM_NAME), x.atom(Atom::UTF8_STRING), caption);
    // Instance and class, each ending in a zero byte.
    std::string class_name(design.class_name);
    std::string klass = class_name;
    if (!klass.empty() && klass[0] >= 'a' && klass[0] <= 'z')
        klass[0] = static_cast<char>(klass[0] - 'a' + 'A');
    const std::string wm_class = class_name + '\0' + klass + '\0';
    change_text(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);

    const xcb_atom_t protocols[] = {x.atom(Atom::WM_DELETE_WINDOW)};
    change_property(c, window, x.atom(Atom::WM_PROTOCOLS), XCB_ATOM_ATOM, 32, 1, protocols);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    change_property(c, window, x.atom(Atom::_NET_WM_PID), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        change_text(c, window, x.atom(Atom::WM_CLIENT_MACHINE), XCB_ATOM_STRING, host);
    }

    // Takes the keyboard when given it, and starts in the normal state.
    const std::uint32_t wm_hints[9] = {1 | 2, 1, 1, 0, 0, 0, 0, 0, 0};
    change_property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
    // Placed where it asks, at the size it asks: a window manager must not place it itself.
    std::uint32_t size_hints[18] = {};
    size_hints[0] = 1 | 2 | 4 | 8;  // the user's and the program's position and size
    size_hints[1] = static_cast<std::uint32_t>(m_cover.window.x);
    size_hints[2] = static_cast<std::uint32_t>(m_cover.window.y);
    size_hints[3] = static_cast<std::uint32_t>(m_cover.window.width);
    size_hints[4] = static_cast<std::uint32_t>(m_cover.window.height);
    change_property(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
    // No frame, no title bar: only the decorations flag is given, and it is off.
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
    change_property(c, window, x.atom(Atom::_MOTIF_WM_HINTS), x.atom(Atom::_MOTIF_WM_HINTS), 32, 5, motif);

    // Above the others, not in task bars or pagers; full screen at once, unless it spans
    // monitors, which a window manager is asked for once the window is mapped.
    std::vector<xcb_atom_t> state = {x.atom(Atom::_NET_WM_STATE_ABOVE),
                                     x.atom(Atom::_NET_WM_STATE_SKIP_TASKBAR),
                                     x.atom(Atom::_NET_WM_STATE_SKIP_PAGER)};
    if (!m_cover.spans) state.push_back(x.atom(Atom::_NET_WM_STATE_FULLSCREEN));
    change_property(c, window, x.atom(Atom::_NET_WM_STATE), XCB_ATOM_ATOM, 32, state.size(), state.data());
    // A compositor need not draw a full-screen window a second time.
    const std::uint32_t bypass = 1;
    change_property(c, window, x.atom(Atom::_NET_WM_BYPASS_COMPOSITOR), XCB_ATOM_CARDINAL, 32, 1, &bypass);

    const std::span<const std::uint32_t> icons = window_icon_words();
    if (!icons.empty()) {
        change_property(c, window, x.atom(Atom::_NET_WM_ICON), XCB_ATOM_CARDINAL, 32, icons.size(),
                        icons.data());
    }
}

void X11Window::show() {
    if (!is_open()) return;
    m_shown = true;
    if (own()) {
        xcb_map_window(m_x->get(), m_window);
        // An idle tool that waits for the server's own blanking starts the show under it;
        // blanking that comes later, and the monitors' power saving, are left alone. The
        // notify that the saver went off clears the cover, and the whole picture follows.
        if (m_sight.covered_by(Sight::Cover::Saver) && !m_sight.covered_by(Sight::Cover::MonitorsOff)) {
            xcb_force_screen_saver(m_x->get(), XCB_SCREEN_SAVER_RESET);
        }
        ask_window_manager();
    }
    refit();
    present();
}

void X11Window::ask_window_manager() {
    const X11Connection& x = *m_x;
    const xcb_window_t window = m_window;
    const std::vector<xcb_atom_t> supported = x.supported();
    const auto supports = [&](Atom a) {
        return std::find(supported.begin(), supported.end(), x.atom(a)) != supported.end();
    };
    const xcb_atom_t full_screen = x.atom(Atom::_NET_WM_STATE_FULLSCREEN);
    if (m_cover.spans) {
        // Full screen would cover one monitor only: a manager that can is asked to stretch
        // it over all of them; one that cannot leaves the borderless window where it is.
        if (!supports(Atom::_NET_WM_FULLSCREEN_MONITORS)) return;
        const std::array<long, 4> edges = span_edges(m_monitors);
        send_to_window_manager(
            x, window, x.atom(Atom::_NET_WM_FULLSCREEN_MONITORS),
            {static_cast<std::uint32_t>(edges[0]), static_cast<std::uint32_t>(edges[1]),
             static_cast<std::uint32_t>(edges[2]), static_cast<std::uint32_t>(edges[3]), kFromApplication});
    }
    if (supports(Atom::_NET_WM_STATE_FULLSCREEN)) {
        send_to_window_manager(x, window, x.atom(Atom::_NET_WM_STATE),
                               {kAddState, full_screen, 0, kFromApplication, 0});
    }
}

void X11Window::close() {
    if (own() && m_window != 0 && !m_x->broken()) {
        // The show's own window may hold the keyboard: it is let go of first.
        xcb_ungrab_keyboard(m_x->get(), XCB_CURRENT_TIME);
        xcb_destroy_window(m_x->get(), m_window);
    }
    m_presenter.detach();
    if (m_window == 0) return;
    if (!m_x->broken()) {
        m_picture.release();
        if (own()) {
            m_compositor.window_gone();
        } else {
            m_compositor.release();
        }
        xcb_flush(m_x->get());
    }
    forget_window();
}

void X11Window::forget_window() {
    m_window = 0;
    m_events.clear();
}

bool X11Window::check_connection() {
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

void X11Window::show_cursor(bool shown) {
    // A handed-over window's cursor is its owner's: a framework hides it itself, a
    // preview keeps it.
    if (!own() || !is_open()) return;
    xcb_connection_t* c = m_x->get();
    if (!shown && m_blank_cursor == 0) {
        // A cursor of one pixel that its mask leaves out.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, pixmap, m_window, 1, 1);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const std::uint32_t zero[] = {0};
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, zero);
        const xcb_rectangle_t all{0, 0, 1, 1};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_free_gc(c, gc);
        m_blank_cursor = xcb_generate_id(c);
        xcb_create_cursor(c, m_blank_cursor, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
        xcb_free_pixmap(c, pixmap);
    }
    const std::uint32_t cursor[] = {shown ? static_cast<std::uint32_t>(XCB_NONE) : m_blank_cursor};
    xcb_change_window_attributes(c, m_window, XCB_CW_CURSOR, cursor);
    xcb_flush(c);
}

// --- Whether anybody can see the window -------------------------------------------

void X11Window::watch_sight(bool mapped) {
    m_sight.set(Sight::Cover::Unmapped, !mapped);
    xcb_connection_t* c = m_x->get();
    // Both questions at once: one round trip.
    xcb_dpms_info_cookie_t monitors{};
    if (m_x->dpms()) monitors = xcb_dpms_info(c);
    xcb_screensaver_query_info_cookie_t info{};
    if (m_x->saver()) {
        xcb_screensaver_select_input(c, m_root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        info = xcb_screensaver_query_info(c, m_root);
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

bool X11Window::saver_hides(std::uint8_t state, std::uint8_t kind, xcb_window_t saver_window) {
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

void X11Window::ask_monitors() {
    // The monitors' power comes with no event: it is asked at the start and whenever
    // the screen saver goes on or off, as the server's own power saving sets it with
    // the saver, and an answer already asked for is awaited.
    if (!m_x->dpms() || m_monitors_asked != 0) return;
    m_monitors_asked = xcb_dpms_info(m_x->get()).sequence;
}

void X11Window::take_monitors_answer() {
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

// --- Events -----------------------------------------------------------------------

bool X11Window::may_read(double now, double interval) const {
    if (m_readable) return true;
    if (m_signalled) return ReadableSignal::pending() || now - m_last_read >= kSignalledReadInterval;
    return now - m_last_read >= interval;
}

bool X11Window::fetch_events() {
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

bool X11Window::has_queued() {
    // What the library read while it flushed or waited for an answer: the socket no
    // longer shows it.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_x->get())) keep(e);
    take_monitors_answer();
    return !m_events.empty();
}

void X11Window::keep(xcb_generic_event_t* e) {
    const std::uint8_t completion = static_cast<std::uint8_t>(m_x->shm_first_event() + XCB_SHM_COMPLETION);
    if (m_x->shm() && (e->response_type & 0x7f) == completion) {
        m_picture.completion_seen(e);
        std::free(e);
        return;
    }
    note_sight(e);
    m_events.push_back(reply(e));
}

void X11Window::note_sight(const xcb_generic_event_t* event) {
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

bool X11Window::poll(InputSink& sink) {
    if (!is_open()) return false;
    if (EndSignals::received()) {
        close();
        return false;
    }
    if (may_read(monotonic_now(), kReadInterval)) {
        fetch_events();
    } else {
        // What the library read as it flushed or waited for an answer costs no read.
        has_queued();
    }
    while (is_open() && !m_events.empty()) {
        const Event event = std::move(m_events.front());
        m_events.pop_front();
        handle(event.get(), sink);
    }
    if (is_open() && keyboard_due(monotonic_now())) hold_keyboard();
    return is_open() && (!m_exposed.empty() || m_sight.returned());
}

void X11Window::handle(const xcb_generic_event_t* event, InputSink& sink) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (own() && m_x->randr() &&
        (type == m_x->randr_first_event() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
         type == m_x->randr_first_event() + XCB_RANDR_NOTIFY)) {
        screen_changed(event, sink);
        return;
    }
    switch (type) {
        case 0:
            // A request of ours that the server refused: what the show draws or asks
            // for next would be built on it.
            if (!m_failure) m_failure = m_x->describe(reinterpret_cast<const xcb_generic_error_t*>(event));
            close();
            break;
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
            m_exposed = bounding_box(m_exposed, Rect{e->x, e->y, e->width, e->height});
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_window) {
                m_window = 0;
                m_presenter.detach();
                m_picture.release();
                m_compositor.window_gone();
            }
            break;
        case XCB_CONFIGURE_NOTIFY:
            configured(reinterpret_cast<const xcb_configure_notify_event_t*>(event), sink);
            break;
        case XCB_MAP_NOTIFY: {
            // The keyboard, for a window manager that does not hand it over itself. Should
            // the window not be viewable yet, the server answers with an error, which the
            // library is told to drop.
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (own() && e->window == m_window) {
                const xcb_void_cookie_t focus = xcb_set_input_focus_checked(
                    m_x->get(), XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
                xcb_discard_reply(m_x->get(), focus.sequence);
                m_wants_keyboard = true;
                m_hold_next = 0.0;
                hold_keyboard();
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
            // A window off the screen loses the keyboard with it; it asks again once mapped.
            if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == m_window) {
                m_wants_keyboard = m_holds_keyboard = false;
            }
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (e->type == m_x->atom(Atom::WM_PROTOCOLS) &&
                e->data.data32[0] == m_x->atom(Atom::WM_DELETE_WINDOW)) {
                close();
            }
            break;
        }
        // Input comes only on the show's own window: a handed-over one selects none.
        case XCB_KEY_PRESS:
            sink.take(Input{.kind = Input::Kind::Key});
            break;
        case XCB_BUTTON_PRESS: {
            // Buttons 4 to 7 are the wheel.
            const auto button = reinterpret_cast<const xcb_button_press_event_t*>(event)->detail;
            sink.take(Input{.kind = button >= 4 && button <= 7 ? Input::Kind::Wheel : Input::Kind::Button});
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            const LogicalPoint at = logical(e->root_x, e->root_y);
            sink.take(Input{.kind = Input::Kind::Move, .x = at.x, .y = at.y});
            break;
        }
        default:
            break;
    }
}

void X11Window::configured(const xcb_configure_notify_event_t* e, InputSink& sink) {
    if (own() && e->window == m_root) {
        screen_changed(reinterpret_cast<const xcb_generic_event_t*>(e), sink);
        return;
    }
    if (e->window != m_window) return;
    if (!own()) {
        // A preview pane that is resized, a root window whose resolution changed: the
        // whole picture again, fitted to the new size.
        if (e->width == m_placed.width && e->height == m_placed.height) return;
        m_placed.width = e->width;
        m_placed.height = e->height;
        if (m_shown) refit();
        return;
    }
    // Where the window now is on the screen, whoever framed it.
    Rect placed{m_placed.x, m_placed.y, e->width, e->height};
    find_on_root(placed);
    if (placed != m_placed) {
        m_placed = placed;
        refit();
        place_pointer(sink);
    }
}

void X11Window::find_on_root(Rect& placed) const {
    xcb_connection_t* c = m_x->get();
    const auto cookie = xcb_translate_coordinates(c, m_window, m_root, 0, 0);
    if (const auto r = reply(xcb_translate_coordinates_reply(c, cookie, nullptr))) {
        placed.x = r->dst_x;
        placed.y = r->dst_y;
    }
}

LogicalPoint X11Window::logical(int root_x, int root_y) const {
    // Screen coordinates, not the window's: a window moved or stretched under a still
    // pointer does not move the pointer.
    return logical_position(root_x - m_placed.x, root_y - m_placed.y, m_placed.width, m_placed.height,
                            m_placed.width, m_placed.height, m_presenter.canvas(), m_presenter.fit());
}

void X11Window::screen_changed(const xcb_generic_event_t* notice, InputSink& sink) {
    // A burst of changes brings several notices each; once the screen was asked about
    // after one was sent, the answer holds it, and whatever comes later sends a notice
    // of its own. The last change is always followed.
    if (m_screen_asked != 0 && sent_before(notice->full_sequence, m_screen_asked)) return;
    follow_screen(sink);
}

void X11Window::follow_screen(InputSink& sink) {
    // Another resolution, a monitor added, moved or taken away: the window is stretched
    // or shrunk over every monitor, and the size change that follows refits the canvas.
    // Without a window manager nobody else would. What the screen is comes from asking
    // now, never from a notice, which may be older than the monitors' last change.
    xcb_connection_t* c = m_x->get();
    const xcb_query_pointer_cookie_t pointer = xcb_query_pointer(c, m_root);
    const X11Connection::Layout now = m_x->layout();
    m_screen_asked = pointer.sequence;
    // A smaller screen pushes the pointer inside it: the server's move is no user's.
    place_pointer(sink, pointer);
    if (now.width > 0 && now.height > 0) {
        m_root_width = now.width;
        m_root_height = now.height;
    }
    const bool monitors_changed = now.monitors != m_monitors;
    m_monitors = now.monitors;
    m_cover = cover_of(m_monitors, Rect{0, 0, m_root_width, m_root_height});
    const Rect& all = m_cover.window;
    if (all == m_placed && all == m_requested) {
        // The window stays as it is, and no size change is on its way to refit the
        // canvas: the monitors moved within it.
        if (monitors_changed) {
            refit();
            place_pointer(sink);
        }
        return;
    }
    const std::uint32_t values[] = {static_cast<std::uint32_t>(all.x), static_cast<std::uint32_t>(all.y),
                                    static_cast<std::uint32_t>(all.width),
                                    static_cast<std::uint32_t>(all.height)};
    xcb_configure_window(
        c, m_window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    m_requested = all;
    if (m_cover.spans) ask_window_manager();
    xcb_flush(c);
}

void X11Window::place_pointer(InputSink& sink, xcb_query_pointer_cookie_t asked) {
    xcb_connection_t* c = m_x->get();
    const auto cookie = asked.sequence != 0 ? asked : xcb_query_pointer(c, m_root);
    if (const auto r = reply(xcb_query_pointer_reply(c, cookie, nullptr))) {
        const LogicalPoint at = logical(r->root_x, r->root_y);
        sink.take(Input{.kind = Input::Kind::Place, .x = at.x, .y = at.y});
    }
}

void X11Window::hold_keyboard() {
    xcb_connection_t* c = m_x->get();
    const auto cookie =
        xcb_grab_keyboard(c, 0, m_window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const auto r = reply(xcb_grab_keyboard_reply(c, cookie, nullptr));
    // Refused while another client holds it, or while a window manager has not shown
    // the window yet.
    m_holds_keyboard = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    m_hold_next = monotonic_now() + kHoldRetry;
}

void X11Window::refit() {
    Rect canvas;
    if (own()) {
        const std::vector<Rect> monitors =
            m_monitors.empty() ? std::vector<Rect>{Rect{0, 0, m_root_width, m_root_height}} : m_monitors;
        canvas = canvas_in_window(monitors, m_placed);
    } else {
        // Where the window is on the screen, to know which monitors it covers.
        Rect placed{0, 0, m_placed.width, m_placed.height};
        if (m_window != m_root) find_on_root(placed);
        canvas = canvas_in_handed_window(m_x->monitors(), placed);
    }
    const int width = m_placed.width, height = m_placed.height;
    m_presenter.detach();
    if (m_x->render() && (m_compositor.attached() || !m_compositor.attach(m_window, m_visual))) {
        // Composited on the server: the window is the only picture, of any size.
        m_composited = true;
        m_picture.release();
        if (!m_presenter.retarget(m_compositor, width, height, canvas)) {
            m_failure = cannot_draw_into(width, height);
            close();
        }
        return;
    }
    m_composited = false;
    if (auto why = m_picture.allocate(m_window, m_depth, m_format, width, height)) {
        m_failure = "cannot make the show's picture: " + *why;
        close();
        return;
    }
    if (!m_presenter.retarget(m_picture.pixels(), width, height, m_picture.stride(), canvas)) {
        m_failure = cannot_draw_into(width, height);
        close();
    }
}

// --- The picture and the waits ----------------------------------------------------

void X11Window::present() {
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
        return;
    }
    if (m_composited) {
        // Nobody sees it: nothing is drawn or sent; the calls are kept, and all of them
        // are drawn once it is seen again.
        if (seen) present_composited(whole);
        m_exposed = {};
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
    check_connection();
}

void X11Window::present_composited(bool whole) {
    if (whole) m_presenter.redraw();
    m_presenter.take_changed_areas();
    if (!whole && !m_exposed.empty()) {
        // The uncovered part lost what it showed (the window keeps no background): it is
        // drawn again from the calls since the last clear, within that part alone.
        m_compositor.clip(m_exposed);
        m_presenter.redraw();
        m_presenter.take_changed_areas();
        m_compositor.unclip();
    }
    xcb_flush(m_x->get());
    check_connection();
}

bool X11Window::wait(double deadline, Wait which) {
    if (!is_open()) return true;
    if (which == Wait::TimeOut) {
        // Asleep, the end signals watched; told by the kernel's signal what came
        // meanwhile, if anything, or else the next poll reads.
        if (!sleep_until_monotonic(deadline, EndSignals::received)) {
            close();
        } else if (!m_signalled) {
            m_readable = true;
        }
        return true;
    }
    xcb_flush(m_x->get());
    // While the keyboard is still to be had, the wait wakes to ask for it again.
    const double until = m_wants_keyboard && !m_holds_keyboard ? std::min(deadline, m_hold_next) : deadline;
    if (!has_queued() && wait_display_or_end(m_x->fd(), until)) m_readable = true;
    return true;
}

}  // namespace dizirar8
