// A connection to an X server with what the X11 backend asks of it: the screen, the
// atoms it uses, whether shared memory can carry the picture, and the monitors.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/layout.h"
#include "platform/x11/pixel_format.h"

namespace dizirar8 {

// What the library hands over for us to free: a reply, an error, an event.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// Whether an event, by its full sequence number (the last request of ours the server
// had handled when it sent the event), came before the server handled the request
// numbered `request`: then that request's answer already tells what the event does.
inline bool sent_before(std::uint32_t event_sequence, std::uint32_t request) {
    return static_cast<std::int32_t>(event_sequence - request) < 0;
}

enum class Atom {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    WM_CLIENT_MACHINE,
    UTF8_STRING,
    _NET_SUPPORTED,
    _NET_WM_NAME,
    _NET_WM_PID,
    _NET_WM_ICON,
    _NET_WM_STATE,
    _NET_WM_STATE_FULLSCREEN,
    _NET_WM_STATE_ABOVE,
    _NET_WM_STATE_SKIP_TASKBAR,
    _NET_WM_STATE_SKIP_PAGER,
    _NET_WM_FULLSCREEN_MONITORS,
    _NET_WM_BYPASS_COMPOSITOR,
    _MOTIF_WM_HINTS,
    kCount
};

class X11Connection {
public:
    // Connects to `display_name`, or to $DISPLAY when it is null. The connection, or in
    // one line why there is none.
    static std::variant<std::unique_ptr<X11Connection>, std::string> open(const char* display_name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    // The display as the user named it (":0", "host:1.0"), as a message shows it.
    const std::string& name() const { return m_name; }
    int fd() const { return xcb_get_file_descriptor(m_connection); }
    // The connection broke (the server went away): nothing more can be asked of it.
    bool broken() const { return xcb_connection_has_error(m_connection) != 0; }

    xcb_atom_t atom(Atom a) const { return m_atoms[static_cast<int>(a)]; }

    // Shared memory carries the picture: the server is on this machine and has MIT-SHM;
    // with `shm_fd`, segments are passed as file descriptors (MIT-SHM 1.2).
    bool shm() const { return m_shm; }
    bool shm_fd() const { return m_shm_fd; }
    // The first event code of MIT-SHM, whose completion event says a put is done.
    std::uint8_t shm_first_event() const { return m_shm_first_event; }
    // The server's own screen saver can be watched (MIT-SCREEN-SAVER), and the first
    // event code of that extension, whose notify event says it went on or off.
    bool saver() const { return m_saver; }
    std::uint8_t saver_first_event() const { return m_saver_first_event; }
    // The server can say whether the monitors are powered (DPMS).
    bool dpms() const { return m_dpms; }
    // The server tells of every change of the screen's size and monitors (RandR 1.2),
    // and the first event code of that extension.
    bool randr() const { return m_randr; }
    // RENDER 0.10 or later: the show is composited on the server.
    bool render() const { return m_render; }
    std::uint8_t randr_first_event() const { return m_randr_first_event; }

    // An error the server sent for a request, in one line: which error, for which
    // request, about what.
    std::string describe(const xcb_generic_error_t* error) const;

    // The screen's monitors in root coordinates, the primary one first, as Xinerama counts
    // them (window managers place full-screen windows on those); empty without Xinerama.
    std::vector<Rect> monitors() const;
    // The root window's size and the monitors, asked together: one round trip, and both
    // as the server had them at one moment. The size is 0 x 0 when the server did not say.
    struct Layout {
        int width = 0, height = 0;
        std::vector<Rect> monitors;
        // The sequence number of the question: what was sent before it was answered
        // tells of nothing newer.
        std::uint32_t asked = 0;
    };
    Layout layout() const;
    // What the window manager says it supports (_NET_SUPPORTED); empty without one.
    std::vector<xcb_atom_t> supported() const;

    // How the pixels of a window of `visual` and `depth` on `screen` are laid out in
    // images; none when the show cannot draw in it (a palette, a gray scale).
    std::optional<PixelFormat> pixel_format(const xcb_screen_t* screen, xcb_visualid_t visual,
                                            std::uint8_t depth) const;
    // The screen whose root window is `root`; null when none is.
    xcb_screen_t* screen_of(xcb_window_t root) const;

private:
    X11Connection() = default;
    static std::variant<std::unique_ptr<X11Connection>, std::string> connect(const std::string& name,
                                                                             int screen);

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    int m_screen_number = 0;
    std::string m_name;
    xcb_atom_t m_atoms[static_cast<int>(Atom::kCount)] = {};
    bool m_shm = false;
    bool m_shm_fd = false;
    bool m_xinerama = false;
    bool m_saver = false;
    bool m_dpms = false;
    bool m_randr = false;
    bool m_render = false;
    std::uint8_t m_render_major = 0;
    std::uint8_t m_render_first_error = 0;
    std::uint8_t m_randr_first_event = 0;
    std::uint8_t m_saver_first_event = 0;
    std::uint8_t m_shm_first_event = 0;
    std::uint8_t m_shm_first_error = 0;
    std::uint8_t m_shm_major = 0;
};

}  // namespace dizirar8
