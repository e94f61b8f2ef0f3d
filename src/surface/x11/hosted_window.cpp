// The show drawn into a window someone else owns.
#include "surface/x11/hosted_window.h"

#include <cstdio>
#include <cstdlib>

namespace dizirar8 {

namespace {

std::string window_name(xcb_window_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(window));
    return text;
}

}  // namespace

std::variant<std::unique_ptr<HostedWindow>, std::string> HostedWindow::open(const char* display_name,
                                                                            std::uint32_t window) {
    auto connected = X11Connection::open(display_name);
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
    auto hosted = std::unique_ptr<HostedWindow>(
        new HostedWindow(std::move(x), target, screen, geometry->depth, *format));
    hosted->m_width = geometry->width;
    hosted->m_height = geometry->height;
    hosted->m_mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    return hosted;
}

HostedWindow::HostedWindow(std::unique_ptr<X11Connection> x, xcb_window_t window, const xcb_screen_t* screen,
                           std::uint8_t depth, const PixelFormat& format)
    : m_session(std::move(x), [this](const xcb_generic_event_t* event) { dispatch(event); }),
      m_target(window),
      m_depth(depth),
      m_format(format),
      m_root(screen->root),
      m_is_root(window == screen->root) {}

void HostedWindow::load(EventHandlers&, const WindowDesign& design) {
    m_session.presenter().set_labels(design.labels, design.label_font);
    load_label_font(m_session.presenter());
    // The window is its owner's to destroy: closing only lets go of it.
    m_session.attach(m_target, m_depth, m_format, false);
    // A framework may hand over its window before it maps it: nothing is pushed until it does.
    m_session.watch_sight(m_root, m_mapped);
}

void HostedWindow::Show() {
    if (!is_open()) return;
    m_session.set_shown();
    refit();
    m_session.push();
}

void HostedWindow::ShowCursor(std::int32_t) {
    // The cursor is the owner's: a framework hides it itself, a preview keeps it.
}

void HostedWindow::refit() {
    // Where the window is on the screen, to know which monitors it covers.
    Rect placed{0, 0, m_width, m_height};
    if (!m_is_root) {
        xcb_connection_t* c = m_session.x().get();
        const auto cookie = xcb_translate_coordinates(c, m_session.window(), m_root, 0, 0);
        if (const auto r = reply(xcb_translate_coordinates_reply(c, cookie, nullptr))) {
            placed.x = r->dst_x;
            placed.y = r->dst_y;
        }
    }
    m_session.new_picture(m_width, m_height, canvas_in_handed_window(m_session.x().monitors(), placed));
}

void HostedWindow::dispatch(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return;
    const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
    if (e->window != m_session.window() || (e->width == m_width && e->height == m_height)) return;
    // A preview pane that is resized, a root window whose resolution changed: the whole
    // picture again, fitted to the new size.
    m_width = e->width;
    m_height = e->height;
    if (m_session.shown()) refit();
}

}  // namespace dizirar8
