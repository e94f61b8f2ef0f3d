// The show's own window on X11, drawn through the presenter into shared memory.
#include "surface/x11/x11_window.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "surface/cairo/icon.h"
#include "surface/system/monotonic.h"

namespace dizirar8 {

namespace {

// The window icon's sizes: the small ones the icon theme is made in.
constexpr int kLargestWindowIcon = 64;

// How often the keyboard is asked for while another client holds it: a menu or
// another grab lets go within moments.
constexpr double kHoldRetry = 0.25;

// What the EWMH calls adding a state.
constexpr std::uint32_t kAddState = 1;
// A message from a normal application, as opposed to a pager.
constexpr std::uint32_t kFromApplication = 1;

std::string error_name(std::uint8_t code) {
    switch (code) {
        case XCB_ALLOC:
            return "the server is out of memory";
        case XCB_VALUE:
            return "a value out of range";
        case XCB_MATCH:
            return "a mismatch of window attributes";
        case XCB_ID_CHOICE:
            return "an identifier in use";
        default:
            return "X error " + std::to_string(code);
    }
}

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

}  // namespace

std::variant<std::unique_ptr<X11Window>, std::string> X11Window::open(const char* display_name) {
    auto connected = X11Connection::open(display_name);
    if (auto* why = std::get_if<std::string>(&connected)) return *why;
    auto x = std::move(std::get<std::unique_ptr<X11Connection>>(connected));
    const auto format = x->pixel_format(x->screen(), x->screen()->root_visual, x->screen()->root_depth);
    if (!format) {
        return "the X server at " + x->name() + " shows colours in a way dizirar8 cannot draw in (depth " +
               std::to_string(x->screen()->root_depth) + ")";
    }
    auto window = std::unique_ptr<X11Window>(new X11Window(std::move(x)));
    window->m_format = *format;
    return window;
}

X11Window::X11Window(std::unique_ptr<X11Connection> x)
    : m_session(std::move(x), [this](const xcb_generic_event_t* event) { dispatch(event); }) {}

X11Window::~X11Window() {
    X11Connection& x = m_session.x();
    // Destroying the window takes its blank cursor with it.
    if (m_session.is_open()) {
        xcb_ungrab_keyboard(x.get(), XCB_CURRENT_TIME);
        xcb_destroy_window(x.get(), m_session.window());
    }
    if (!x.broken() && m_blank_cursor != 0) xcb_free_cursor(x.get(), m_blank_cursor);
    // The picture goes, and everything is flushed, with the session.
}

void X11Window::load(EventHandlers& handlers, const WindowDesign& design) {
    m_handlers = &handlers;
    m_session.presenter().set_labels(design.labels, design.label_font);
    load_label_font(m_session.presenter());
    X11Connection& x = m_session.x();
    xcb_connection_t* c = x.get();
    xcb_screen_t* screen = x.screen();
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
        m_session.set_failure("cannot make the show's window on " + x.name() + ": " +
                              error_name(error->error_code));
        std::free(error);
        return;
    }
    if (!m_session.check_connection()) return;
    m_session.attach(window, screen->root_depth, m_format, true);
    // Pushes go to the window from Show on, which maps it: it counts as mapped until
    // the server says otherwise (a window manager that iconifies it).
    m_session.watch_sight(screen->root, true);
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
    const X11Connection& x = m_session.x();
    xcb_connection_t* c = x.get();
    const xcb_window_t window = m_session.window();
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

    std::vector<std::uint32_t> icons;
    for (const int side : kIconSizes) {
        if (side > kLargestWindowIcon) break;
        const std::vector<std::uint32_t> pixels = icon_argb(side);
        if (pixels.empty()) continue;
        icons.push_back(static_cast<std::uint32_t>(side));
        icons.push_back(static_cast<std::uint32_t>(side));
        icons.insert(icons.end(), pixels.begin(), pixels.end());
    }
    if (!icons.empty()) {
        change_property(c, window, x.atom(Atom::_NET_WM_ICON), XCB_ATOM_CARDINAL, 32, icons.size(),
                        icons.data());
    }
}

void X11Window::Show() {
    if (!is_open()) return;
    xcb_map_window(m_session.x().get(), m_session.window());
    m_session.set_shown();
    // An idle tool that waits for the server's own blanking starts the show under it.
    m_session.end_blanking_on_start();
    ask_window_manager();
    refit(m_placed.width, m_placed.height);
    m_session.push();
}

void X11Window::ask_window_manager() {
    const X11Connection& x = m_session.x();
    const xcb_window_t window = m_session.window();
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

void X11Window::Unload() {
    m_session.close();
}

int X11Window::PumpEvents() {
    const int open = m_session.pump();
    if (open != 0 && keyboard_due(monotonic_now())) hold_keyboard();
    return is_open() ? 1 : 0;
}

void X11Window::pump_until(double deadline) {
    // A long wait goes on in slices while the keyboard is still to be had.
    while (is_open() && m_wants_keyboard && !m_holds_keyboard && m_hold_next < deadline) {
        m_session.pump_until(m_hold_next);
        if (keyboard_due(monotonic_now())) hold_keyboard();
    }
    m_session.pump_until(deadline);
}

void X11Window::hold_keyboard() {
    xcb_connection_t* c = m_session.x().get();
    const auto cookie = xcb_grab_keyboard(c, 0, m_session.window(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    const auto r = reply(xcb_grab_keyboard_reply(c, cookie, nullptr));
    // Refused while another client holds it, or while a window manager has not shown
    // the window yet.
    m_holds_keyboard = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    m_hold_next = monotonic_now() + kHoldRetry;
}

void X11Window::ShowCursor(std::int32_t show) {
    if (!is_open()) return;
    xcb_connection_t* c = m_session.x().get();
    const xcb_window_t window = m_session.window();
    if (show == 0 && m_blank_cursor == 0) {
        // A cursor of one pixel that its mask leaves out.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, pixmap, window, 1, 1);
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
    const std::uint32_t cursor[] = {show == 0 ? m_blank_cursor : static_cast<std::uint32_t>(XCB_NONE)};
    xcb_change_window_attributes(c, window, XCB_CW_CURSOR, cursor);
    xcb_flush(c);
}

LogicalPoint X11Window::logical(int root_x, int root_y) const {
    // Screen coordinates, not the window's: a window moved or stretched under a still
    // pointer does not move the pointer.
    return logical_position(root_x - m_placed.x, root_y - m_placed.y, m_placed.width, m_placed.height,
                            m_placed.width, m_placed.height, m_session.presenter().canvas(),
                            m_session.presenter().fit());
}

void X11Window::dispatch(const xcb_generic_event_t* event) {
    X11Connection& x = m_session.x();
    xcb_connection_t* c = x.get();
    const xcb_window_t window = m_session.window();
    const std::uint8_t type = event->response_type & 0x7f;
    if (x.randr() && (type == x.randr_first_event() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                      type == x.randr_first_event() + XCB_RANDR_NOTIFY)) {
        screen_changed(event);
        return;
    }
    switch (type) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (e->window == x.screen()->root) {
                screen_changed(event);
                break;
            }
            if (e->window != window) break;
            // Where the window now is on the screen, whoever framed it.
            Rect placed{m_placed.x, m_placed.y, e->width, e->height};
            auto cookie = xcb_translate_coordinates(c, window, x.screen()->root, 0, 0);
            if (auto* r = xcb_translate_coordinates_reply(c, cookie, nullptr)) {
                placed.x = r->dst_x;
                placed.y = r->dst_y;
                std::free(r);
            }
            if (placed != m_placed) {
                m_placed = placed;
                refit(placed.width, placed.height);
                rebase_pointer();
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // The keyboard, for a window manager that does not hand it over itself. Should the
            // window not be viewable yet, the server answers with an error, which the library
            // is told to drop.
            if (e->window == window) {
                const xcb_void_cookie_t focus =
                    xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
                xcb_discard_reply(c, focus.sequence);
                m_wants_keyboard = true;
                m_hold_next = 0.0;
                hold_keyboard();
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // A window off the screen loses the keyboard with it; it asks again once mapped.
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (e->window == window) m_wants_keyboard = m_holds_keyboard = false;
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (e->type == x.atom(Atom::WM_PROTOCOLS) &&
                e->data.data32[0] == x.atom(Atom::WM_DELETE_WINDOW)) {
                m_session.close();
            }
            break;
        }
        case XCB_KEY_PRESS: {
            const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
            m_handlers->KeyDown(e->detail, static_cast<std::int16_t>(e->state));
            break;
        }
        case XCB_BUTTON_PRESS: {
            const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
            // Buttons 4 to 7 are the wheel, which ends nothing.
            if (e->detail >= 4 && e->detail <= 7) break;
            const LogicalPoint at = m_track.moved(logical(e->root_x, e->root_y));
            m_handlers->MouseDown(e->detail, static_cast<std::int16_t>(e->state), at.x, at.y);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            const LogicalPoint at = m_track.moved(logical(e->root_x, e->root_y));
            const auto state = static_cast<std::int16_t>(e->state);
            m_handlers->MouseMove(state, state, at.x, at.y);
            break;
        }
        default:
            break;
    }
}

void X11Window::screen_changed(const xcb_generic_event_t* notice) {
    // A burst of changes brings several notices each; once the screen was asked about
    // after one was sent, the answer holds it, and whatever comes later sends a notice
    // of its own. The last change is always followed.
    if (m_screen_asked != 0 && sent_before(notice->full_sequence, m_screen_asked)) return;
    follow_screen();
}

void X11Window::follow_screen() {
    // Another resolution, a monitor added, moved or taken away: the window is stretched
    // or shrunk over every monitor, and the size change that follows refits the canvas.
    // Without a window manager nobody else would. What the screen is comes from asking
    // now, never from a notice, which may be older than the monitors' last change.
    X11Connection& x = m_session.x();
    xcb_connection_t* c = x.get();
    const xcb_query_pointer_cookie_t pointer = xcb_query_pointer(c, x.screen()->root);
    const X11Connection::Layout now = x.layout();
    m_screen_asked = pointer.sequence;
    // A smaller screen pushes the pointer inside it: the server's move is no user's.
    if (const auto r = reply(xcb_query_pointer_reply(c, pointer, nullptr))) {
        m_track.rebase(logical(r->root_x, r->root_y));
    }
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
            refit(m_placed.width, m_placed.height);
            rebase_pointer();
        }
        return;
    }
    const std::uint32_t values[] = {static_cast<std::uint32_t>(all.x), static_cast<std::uint32_t>(all.y),
                                    static_cast<std::uint32_t>(all.width),
                                    static_cast<std::uint32_t>(all.height)};
    xcb_configure_window(
        c, m_session.window(),
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    m_requested = all;
    if (m_cover.spans) ask_window_manager();
    xcb_flush(c);
}

void X11Window::rebase_pointer() {
    xcb_connection_t* c = m_session.x().get();
    const auto cookie = xcb_query_pointer(c, m_session.x().screen()->root);
    if (const auto r = reply(xcb_query_pointer_reply(c, cookie, nullptr))) {
        m_track.rebase(logical(r->root_x, r->root_y));
    }
}

void X11Window::refit(int width, int height) {
    const std::vector<Rect> monitors =
        m_monitors.empty() ? std::vector<Rect>{Rect{0, 0, m_root_width, m_root_height}} : m_monitors;
    m_session.new_picture(width, height, canvas_in_window(monitors, m_placed));
}

}  // namespace dizirar8
