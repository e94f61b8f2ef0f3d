// The show's own window on X11, drawn through the presenter into shared memory.
#include "surface/x11/x11_window.h"

#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "surface/cairo/icon.h"
#include "surface/drawing.h"
#include "surface/system/end_signals.h"
#include "surface/system/monotonic.h"

namespace dizirar8 {

namespace {

// How long a push waits for the server to finish reading the put before it, at most.
constexpr double kPutReadLimit = 0.1;
// PumpEvents reads the connection at most this often; in between it handles what was
// read already. Pumps come in bursts, many within a millisecond, and a read that finds
// nothing is a system call for nothing.
constexpr double kReadInterval = 0.001;

// The window icon's sizes: the small ones the icon theme is made in.
constexpr int kLargestWindowIcon = 64;

// What the EWMH calls adding a state.
constexpr std::uint32_t kAddState = 1;
// A message from a normal application, as opposed to a pager.
constexpr std::uint32_t kFromApplication = 1;

// The root visual is one Cairo can draw in directly: 32-bit words of 0x··RRGGBB in this
// machine's byte order.
bool can_draw_in(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    const bool native_order = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                              (std::endian::native == std::endian::little);
    if (!native_order || (screen->root_depth != 24 && screen->root_depth != 32)) return false;
    bool whole_words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) whole_words = it.data->bits_per_pixel == 32;
    }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            return whole_words && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                   v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff;
        }
    }
    return false;
}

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
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, static_cast<std::uint32_t>(count),
                        data);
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
    if (!can_draw_in(xcb_get_setup(x->get()), x->screen())) {
        return "the X server at " + x->name() + " shows colours in a way dizirar8 cannot draw in (depth " +
               std::to_string(x->screen()->root_depth) + ")";
    }
    return std::unique_ptr<X11Window>(new X11Window(std::move(x)));
}

X11Window::X11Window(std::unique_ptr<X11Connection> x)
    : m_x(std::move(x)), m_picture(*m_x), m_presenter(kSystemWindowColor) {}

X11Window::~X11Window() {
    if (m_window != 0) {
        // Destroying the window takes its blank cursor with it.
        xcb_destroy_window(m_x->get(), m_window);
        m_window = 0;
    }
    m_presenter.detach();
    if (!m_x->broken()) {
        m_picture.release();
        if (m_blank_cursor != 0) xcb_free_cursor(m_x->get(), m_blank_cursor);
        xcb_flush(m_x->get());
    }
}

void X11Window::load(EventHandlers& handlers, const WindowDesign& design) {
    m_handlers = &handlers;
    m_presenter.set_labels(design.labels, design.label_font);
    xcb_connection_t* c = m_x->get();
    xcb_screen_t* screen = m_x->screen();
    m_depth = screen->root_depth;
    m_root_width = screen->width_in_pixels;
    m_root_height = screen->height_in_pixels;
    m_monitors = m_x->monitors();
    m_cover = cover_of(m_monitors, Rect{0, 0, m_root_width, m_root_height});
    m_placed = m_cover.window;

    const xcb_window_t window = xcb_generate_id(c);
    // No background: what the window uncovers keeps its pixels until the picture is put
    // there, instead of flashing a colour first.
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_POINTER_MOTION};
    const Rect& at = m_cover.window;
    const xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(at.x),
        static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width), static_cast<std::uint16_t>(at.height),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        m_failure = "cannot make the show's window on " + m_x->name() + ": " + error_name(error->error_code);
        std::free(error);
        return;
    }
    if (!check_connection()) return;
    m_window = window;
    // The root's size changes with the monitors and the resolution.
    const std::uint32_t root_events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, root_events);
    set_properties(design);
}

void X11Window::set_properties(const WindowDesign& design) {
    xcb_connection_t* c = m_x->get();
    const X11Connection& x = *m_x;
    const std::string caption(design.caption);
    change_text(c, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, caption);
    change_text(c, m_window, x.atom(Atom::_NET_WM_NAME), x.atom(Atom::UTF8_STRING), caption);
    // Instance and class, each ending in a zero byte.
    std::string class_name(design.class_name);
    std::string klass = class_name;
    if (!klass.empty() && klass[0] >= 'a' && klass[0] <= 'z') klass[0] = static_cast<char>(klass[0] - 'a' + 'A');
    const std::string wm_class = class_name + '\0' + klass + '\0';
    change_text(c, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);

    const xcb_atom_t protocols[] = {x.atom(Atom::WM_DELETE_WINDOW)};
    change_property(c, m_window, x.atom(Atom::WM_PROTOCOLS), XCB_ATOM_ATOM, 32, 1, protocols);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    change_property(c, m_window, x.atom(Atom::_NET_WM_PID), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        change_text(c, m_window, x.atom(Atom::WM_CLIENT_MACHINE), XCB_ATOM_STRING, host);
    }

    // Takes the keyboard when given it, and starts in the normal state.
    const std::uint32_t wm_hints[9] = {1 | 2, 1, 1, 0, 0, 0, 0, 0, 0};
    change_property(c, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
    // Placed where it asks, at the size it asks: a window manager must not place it itself.
    std::uint32_t size_hints[18] = {};
    size_hints[0] = 1 | 2 | 4 | 8;  // the user's and the program's position and size
    size_hints[1] = static_cast<std::uint32_t>(m_cover.window.x);
    size_hints[2] = static_cast<std::uint32_t>(m_cover.window.y);
    size_hints[3] = static_cast<std::uint32_t>(m_cover.window.width);
    size_hints[4] = static_cast<std::uint32_t>(m_cover.window.height);
    change_property(c, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
    // No frame, no title bar: only the decorations flag is given, and it is off.
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
    change_property(c, m_window, x.atom(Atom::_MOTIF_WM_HINTS), x.atom(Atom::_MOTIF_WM_HINTS), 32, 5, motif);

    // Above the others, not in task bars or pagers; full screen at once, unless it spans
    // monitors, which a window manager is asked for once the window is mapped.
    std::vector<xcb_atom_t> state = {x.atom(Atom::_NET_WM_STATE_ABOVE), x.atom(Atom::_NET_WM_STATE_SKIP_TASKBAR),
                                     x.atom(Atom::_NET_WM_STATE_SKIP_PAGER)};
    if (!m_cover.spans) state.push_back(x.atom(Atom::_NET_WM_STATE_FULLSCREEN));
    change_property(c, m_window, x.atom(Atom::_NET_WM_STATE), XCB_ATOM_ATOM, 32, state.size(), state.data());
    // A compositor need not draw a full-screen window a second time.
    const std::uint32_t bypass = 1;
    change_property(c, m_window, x.atom(Atom::_NET_WM_BYPASS_COMPOSITOR), XCB_ATOM_CARDINAL, 32, 1, &bypass);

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
        change_property(c, m_window, x.atom(Atom::_NET_WM_ICON), XCB_ATOM_CARDINAL, 32, icons.size(), icons.data());
    }
}

void X11Window::set_bounds(int, int, int, int) {
    // Nothing to keep: the window covers the screen whatever its bounds would be.
}

void X11Window::Scale(float x1, float y1, float x2, float y2) {
    m_presenter.set_corners(x1, y1, x2, y2);
}

void X11Window::Show() {
    if (!is_open()) return;
    xcb_map_window(m_x->get(), m_window);
    m_shown = true;
    ask_window_manager();
    refit(m_placed.width, m_placed.height);
    push();
}

void X11Window::ask_window_manager() {
    const std::vector<xcb_atom_t> supported = m_x->supported();
    const auto supports = [&](Atom a) {
        return std::find(supported.begin(), supported.end(), m_x->atom(a)) != supported.end();
    };
    const xcb_atom_t full_screen = m_x->atom(Atom::_NET_WM_STATE_FULLSCREEN);
    if (m_cover.spans) {
        // Full screen would cover one monitor only: a manager that can is asked to stretch
        // it over all of them; one that cannot leaves the borderless window where it is.
        if (!supports(Atom::_NET_WM_FULLSCREEN_MONITORS)) return;
        const std::array<long, 4> edges = span_edges(m_monitors);
        send_to_window_manager(*m_x, m_window, m_x->atom(Atom::_NET_WM_FULLSCREEN_MONITORS),
                               {static_cast<std::uint32_t>(edges[0]), static_cast<std::uint32_t>(edges[1]),
                                static_cast<std::uint32_t>(edges[2]), static_cast<std::uint32_t>(edges[3]),
                                kFromApplication});
    }
    if (supports(Atom::_NET_WM_STATE_FULLSCREEN)) {
        send_to_window_manager(*m_x, m_window, m_x->atom(Atom::_NET_WM_STATE),
                               {kAddState, full_screen, 0, kFromApplication, 0});
    }
}

void X11Window::Unload() {
    close();
}

void X11Window::close() {
    m_presenter.detach();
    if (m_window == 0) return;
    if (!m_x->broken()) {
        xcb_destroy_window(m_x->get(), m_window);
        m_picture.release();
        xcb_flush(m_x->get());
    }
    m_window = 0;
    m_events.clear();
}

bool X11Window::check_connection() {
    if (!m_x->broken()) return true;
    if (!m_failure) m_failure = "lost the display: the connection to " + m_x->name() + " broke";
    // Nothing more can be said to the server; the window went with the connection.
    m_presenter.detach();
    m_window = 0;
    m_events.clear();
    return false;
}

void X11Window::ShowCursor(std::int32_t show) {
    if (!is_open()) return;
    xcb_connection_t* c = m_x->get();
    if (show == 0 && m_blank_cursor == 0) {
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
    const std::uint32_t cursor[] = {show == 0 ? m_blank_cursor : static_cast<std::uint32_t>(XCB_NONE)};
    xcb_change_window_attributes(c, m_window, XCB_CW_CURSOR, cursor);
    xcb_flush(c);
}

bool X11Window::fetch_events() {
    xcb_connection_t* c = m_x->get();
    const std::uint8_t completion = static_cast<std::uint8_t>(m_x->shm_first_event() + XCB_SHM_COMPLETION);
    // One read of the connection, then what it brought: asking again would read again,
    // and find nothing.
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    for (; e != nullptr; e = xcb_poll_for_queued_event(c)) {
        if (m_x->shm() && (e->response_type & 0x7f) == completion) {
            m_picture.completion_seen(e);
            std::free(e);
            continue;
        }
        m_events.emplace_back(e, &std::free);
    }
    return !check_connection();
}

bool X11Window::handle_events() {
    while (is_open() && !m_events.empty()) {
        const Event event = std::move(m_events.front());
        m_events.pop_front();
        dispatch(event.get());
    }
    return is_open();
}

LogicalPoint X11Window::logical(int root_x, int root_y) const {
    // Screen coordinates, not the window's: a window moved or stretched under a still
    // pointer does not move the pointer.
    return logical_position(root_x - m_placed.x, root_y - m_placed.y, m_placed.width, m_placed.height,
                            m_placed.width, m_placed.height, m_presenter.canvas(), m_presenter.fit());
}

void X11Window::dispatch(const xcb_generic_event_t* event) {
    xcb_connection_t* c = m_x->get();
    switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
            m_exposed = bounding_box(m_exposed, Rect{e->x, e->y, e->width, e->height});
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (e->window == m_x->screen()->root) {
                if (e->width != m_root_width || e->height != m_root_height) {
                    m_root_width = e->width;
                    m_root_height = e->height;
                    follow_screen();
                }
                break;
            }
            if (e->window != m_window) break;
            // Where the window now is on the screen, whoever framed it.
            Rect placed{m_placed.x, m_placed.y, e->width, e->height};
            auto cookie = xcb_translate_coordinates(c, m_window, m_x->screen()->root, 0, 0);
            if (auto* r = xcb_translate_coordinates_reply(c, cookie, nullptr)) {
                placed.x = r->dst_x;
                placed.y = r->dst_y;
                std::free(r);
            }
            if (placed != m_placed) {
                m_placed = placed;
                refit(placed.width, placed.height);
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // The keyboard, for a window manager that does not hand it over itself. Should the
            // window not be viewable yet, the server answers with an error, which is ignored.
            if (e->window == m_window) {
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME);
            }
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
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (e->type == m_x->atom(Atom::WM_PROTOCOLS) && e->data.data32[0] == m_x->atom(Atom::WM_DELETE_WINDOW)) {
                close();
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
            const LogicalPoint at = logical(e->root_x, e->root_y);
            m_handlers->MouseDown(e->detail, static_cast<std::int16_t>(e->state), at.x, at.y);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            const LogicalPoint at = logical(e->root_x, e->root_y);
            const auto state = static_cast<std::int16_t>(e->state);
            m_handlers->MouseMove(state, state, at.x, at.y);
            break;
        }
        default:
            break;
    }
}

void X11Window::follow_screen() {
    // Another resolution, a monitor added or taken away: the window is stretched or shrunk
    // over every monitor, and the size change that follows refits the canvas. Without a
    // window manager nobody else would.
    m_monitors = m_x->monitors();
    m_cover = cover_of(m_monitors, Rect{0, 0, m_root_width, m_root_height});
    const Rect& all = m_cover.window;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(all.x), static_cast<std::uint32_t>(all.y),
                                    static_cast<std::uint32_t>(all.width), static_cast<std::uint32_t>(all.height)};
    xcb_configure_window(m_x->get(), m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (m_cover.spans) ask_window_manager();
    xcb_flush(m_x->get());
}

void X11Window::refit(int width, int height) {
    m_presenter.detach();
    if (auto why = m_picture.allocate(m_window, m_depth, width, height)) {
        m_failure = "cannot make the show's picture: " + *why;
        close();
        return;
    }
    const std::vector<Rect> monitors = m_monitors.empty() ? std::vector<Rect>{Rect{0, 0, m_root_width, m_root_height}}
                                                          : m_monitors;
    const Rect canvas = canvas_in_window(monitors, m_placed);
    m_presenter.retarget(m_picture.pixels(), width, height, m_picture.stride(), canvas);
}

void X11Window::push() {
    if (!is_open() || !m_shown) return;
    if (!m_presenter.has_changes() && m_exposed.empty()) {
        m_presenter.pushed(monotonic_now());
        return;
    }
    // The server may still be reading the last put from the memory about to be drawn in.
    const double give_up = monotonic_now() + kPutReadLimit;
    while (m_picture.busy()) {
        if (!fetch_events() && !is_open()) return;
        if (!m_picture.busy()) break;
        const int fd = m_x->fd();
        if (!wait_readable(&fd, 1, give_up)) break;
    }
    if (!is_open()) return;
    const Rect changed = bounding_box(m_presenter.take_changes(), m_exposed);
    m_exposed = {};
    if (!changed.empty()) m_picture.put(changed);
    xcb_flush(m_x->get());
    m_presenter.pushed(monotonic_now());
    check_connection();
}

int X11Window::PumpEvents() {
    if (!is_open()) return 0;
    if (EndSignals::received()) {
        close();
        return 0;
    }
    const double now = monotonic_now();
    if (now - m_last_read >= kReadInterval) {
        m_last_read = now;
        fetch_events();
    }
    if (!handle_events()) return 0;
    if (!m_exposed.empty() || m_presenter.push_due(now)) push();
    return is_open() ? 1 : 0;
}

void X11Window::wait_starts(Wait) {
    push();
}

void X11Window::sleep_until(double deadline) {
    if (!is_open()) return;
    if (!sleep_until_monotonic(deadline, EndSignals::fd())) {
        close();
        return;
    }
    // Nothing was drawn while asleep: the screen is as current as the push before the
    // wait left it, and the drawing after it need not be pushed at once.
    m_presenter.pushed(monotonic_now());
}

void X11Window::pump_until(double deadline) {
    for (;;) {
        if (PumpEvents() == 0) return;
        const double now = monotonic_now();
        if (now >= deadline) {
            m_presenter.pushed(now);  // as after the sleep above
            return;
        }
        xcb_flush(m_x->get());
        const int fds[] = {m_x->fd(), EndSignals::fd()};
        wait_readable(fds, fds[1] >= 0 ? 2 : 1, deadline);
        m_last_read = 0;  // something came: the next pump reads it
    }
}

}  // namespace dizirar8
