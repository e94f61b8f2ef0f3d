// The screen host: an SDL2 window without a renderer. Cairo paints straight into the
// window surface's pixels, which are also the retained picture; changed rectangles
// are pushed to the display before every wait and at display rate while drawing runs.
// The window covers every monitor; the canvas is fitted to the primary one.
#include "surface/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <cairo.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "surface/cairo_painter.h"
#include "surface/colour.h"
#include "surface/fit.h"
#include "surface/icon.h"
#include "surface/instance_lock.h"
#include "surface/monotonic.h"

namespace dizirar8 {

namespace {

constexpr const char* kCaption = "Dizirar8 Prg";
// While drawing goes on between waits, what has changed reaches the display at least
// once per refresh of a 60 Hz screen.
constexpr double kPresentInterval = 0.016;
constexpr int kIconSide = 64;
// How often the screen's size is looked at: a change of monitors or of resolution is
// followed within this time.
constexpr double kLayoutPollInterval = 0.5;
// PumpEvents asks SDL itself at least this often, even when the X connection has
// nothing for it: SDL turns SIGTERM and SIGINT into its quit event only then.
constexpr double kSdlPumpInterval = 0.1;

bool environment_has(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

std::string video_drivers_to_try() {
    std::string drivers;
    if (environment_has("DISPLAY")) drivers = "x11";
    if (environment_has("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    // With neither, X11 is tried so that SDL says what is missing.
    return drivers.empty() ? "x11" : drivers;
}

// A small red heart, in SDL's unpremultiplied ARGB; null if it cannot be made.
SDL_Surface* make_icon() {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSide, kIconSide);
    cairo_t* cr = cairo_create(image);
    draw_icon(cr, kIconSide);
    cairo_destroy(cr);
    cairo_surface_flush(image);

    SDL_Surface* icon = nullptr;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        icon = SDL_CreateRGBSurfaceWithFormat(0, kIconSide, kIconSide, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    if (icon != nullptr) {
        const unsigned char* from = cairo_image_surface_get_data(image);
        const int from_stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < kIconSide; ++y) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(from + y * from_stride);
            auto* out =
                reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(icon->pixels) + y * icon->pitch);
            for (int x = 0; x < kIconSide; ++x) {
                // Cairo keeps colours multiplied by alpha; SDL wants them plain.
                const std::uint32_t p = in[x];
                const std::uint32_t a = p >> 24;
                auto plain = [a](std::uint32_t c) {
                    return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
                };
                out[x] = a << 24 | plain(p >> 16 & 0xff) << 16 | plain(p >> 8 & 0xff) << 8 | plain(p & 0xff);
            }
        }
    }
    cairo_surface_destroy(image);
    return icon;
}

// What the window covers, in screen coordinates, and where in it the primary monitor
// lies, the part the canvas is fitted to.
struct Cover {
    SDL_Rect window{0, 0, 640, 480};
    SDL_Rect primary{0, 0, 640, 480};  // relative to the window
    bool spans = false;                // more than one monitor
    std::vector<SDL_Rect> screens;     // every monitor, the primary first
};

// Xinerama's screens, which window managers place full-screen windows on and which
// SDL does not count as displays; screen 0 is the primary one. Empty off X11.
std::vector<SDL_Rect> xinerama_screens() {
    std::vector<SDL_Rect> screens;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string(driver) != "x11") return screens;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return screens;
    int count = 0;
    if (XineramaIsActive(display)) {
        if (XineramaScreenInfo* info = XineramaQueryScreens(display, &count)) {
            for (int i = 0; i < count; ++i) {
                screens.push_back(SDL_Rect{info[i].x_org, info[i].y_org, info[i].width, info[i].height});
            }
            XFree(info);
        }
    }
    XCloseDisplay(display);
    return screens;
}

// The bounding box of `screens`, the first of which is the primary one.
Cover cover_of(const std::vector<SDL_Rect>& screens) {
    Cover cover;
    if (screens.empty()) return cover;
    const SDL_Rect& first = screens[0];
    SDL_Rect all = first;
    for (const SDL_Rect& r : screens) SDL_UnionRect(&all, &r, &all);
    cover.window = all;
    cover.primary = SDL_Rect{first.x - all.x, first.y - all.y, first.w, first.h};
    // Even screens that lie over one another: a window manager would make a full-screen
    // window cover one of them only.
    cover.spans = screens.size() > 1;
    cover.screens = screens;
    return cover;
}

// SDL's displays, display 0 (the primary one) first.
std::vector<SDL_Rect> sdl_displays() {
    std::vector<SDL_Rect> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) == 0 && r.w > 0 && r.h > 0) {
            displays.push_back(r);
        } else if (i == 0) {
            break;
        }
    }
    return displays;
}

// Every monitor, as Xinerama counts them where it can, else as SDL does.
Cover cover_of_displays() {
    const std::vector<SDL_Rect> screens = xinerama_screens();
    return cover_of(screens.size() > 1 ? screens : sdl_displays());
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

bool window_manager_supports(Display* display, Atom feature) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Window root = DefaultRootWindow(display);
    bool found = false;
    if (XGetWindowProperty(display, root, atom(display, "_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, feature) != atoms + count;
    }
    if (data != nullptr) XFree(data);
    return found;
}

void send_to_window_manager(Display* display, Window window, Atom message, long a, long b, long c, long d) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = a;
    e.xclient.data.l[1] = b;
    e.xclient.data.l[2] = c;
    e.xclient.data.l[3] = d;
    e.xclient.data.l[4] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
}

// Asks a window manager, if one is there, to make the mapped window full screen. SDL
// would ask the same, but then wait up to 0.1 s for an answer that never comes without
// a manager, and replace the window surface even when nothing changed size.
void ask_full_screen(Display* display, Window window) {
    const Atom full_screen = atom(display, "_NET_WM_STATE_FULLSCREEN");
    if (!window_manager_supports(display, full_screen)) return;
    constexpr long kAdd = 1;
    send_to_window_manager(display, window, atom(display, "_NET_WM_STATE"), kAdd,
                           static_cast<long>(full_screen), 0, 0);
    XFlush(display);
}

// Under a window manager that can stretch one full-screen window over several monitors,
// asks it to do so over all of them; the manager otherwise leaves the borderless window
// where it was put, over all of them too.
void span_all_monitors(Display* display, Window window, const std::vector<SDL_Rect>& screens) {
    const Atom monitors = atom(display, "_NET_WM_FULLSCREEN_MONITORS");
    if (!window_manager_supports(display, monitors)) return;
    // Top, bottom, left and right edges from the monitors at those edges, counted as
    // Xinerama counts them.
    long edges[4] = {0, 0, 0, 0};
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const SDL_Rect& r = screens[i];
        const auto n = static_cast<long>(i);
        if (r.y < screens[edges[0]].y) edges[0] = n;
        if (r.y + r.h > screens[edges[1]].y + screens[edges[1]].h) edges[1] = n;
        if (r.x < screens[edges[2]].x) edges[2] = n;
        if (r.x + r.w > screens[edges[3]].x + screens[edges[3]].w) edges[3] = n;
    }
    send_to_window_manager(display, window, monitors, edges[0], edges[1], edges[2], edges[3]);
    ask_full_screen(display, window);
}

// Xlib's own handler of a broken connection speaks in its own words, over two lines for
// some errors; the show's errors are one line. Xlib would end the program if this
// returned, so it ends it here, without exit handlers that might talk to the server.
int display_lost(Display* display) {
    const int error = errno;
    // A server that went away leaves one of these; the others say something of their own.
    const bool closed = error == 0 || error == EAGAIN || error == EPIPE || error == ECONNRESET;
    std::fprintf(stderr, "dizirar8: lost the display: the connection to %s broke (%s)\n",
                 DisplayString(display), closed ? "the server closed it" : std::strerror(error));
    std::_Exit(1);
}

}  // namespace

struct SdlHost::Impl {
    // What the show draws on: the painter for the canvas, and BackColor over the whole
    // window, the parts beside the primary monitor included.
    class WindowSurface : public Surface {
    public:
        explicit WindowSurface(Impl& host) : m_host(host) {}
        void clear(Rgb color) override { m_host.clear(color); }
        void line(float x1, float y1, float x2, float y2, const Pen& pen) override {
            m_host.painter.line(x1, y1, x2, y2, pen);
        }
        void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) override {
            m_host.painter.circle(x, y, r, pen, fill);
        }
        void point(float x, float y, Rgb color) override { m_host.painter.point(x, y, color); }

    private:
        Impl& m_host;
    };

    bool sdl_started = false;
    std::optional<std::string> window_failure;
    SDL_Window* window = nullptr;
    EventHandlers* handlers = nullptr;

    // The window surface SDL gave us, tagged through its userdata so that one made
    // anew after a size change is never mistaken for it.
    SDL_Surface* window_surface = nullptr;
    // Cairo draws into the window surface's own pixels, or into this shadow image when
    // the window's pixel format is not one Cairo can draw; it is copied over on present.
    std::vector<std::uint32_t> shadow;
    SDL_Surface* shadow_view = nullptr;  // the shadow image seen by SDL, for blitting
    CairoPainter painter;
    WindowSurface window_surface_view{*this};
    double last_present = 0.0;

    Cover cover;
    // The part of the window surface the painter draws into, in its pixels.
    SDL_Rect canvas_area{0, 0, 0, 0};
    // The window surface's size, kept apart from it since SDL may free it first.
    int target_width = 0, target_height = 0;
    // BackColor was spread beside the canvas since the last present.
    bool bands_dirty = false;
    // The X11 side of the window, when it is on X11: for the screen's size and the
    // window manager.
    Display* x_display = nullptr;
    Window x_window = 0;
    int root_width = 0, root_height = 0;
    double last_layout_poll = 0.0;
    double last_sdl_pump = 0.0;

    float corners[4] = {-320.0f, 240.0f, 320.0f, -240.0f};

    InstanceLock instance_lock;
    std::mt19937 generator;

    void release_target() {
        painter.detach();
        if (shadow_view != nullptr) {
            SDL_FreeSurface(shadow_view);
            shadow_view = nullptr;
        }
        shadow = {};
        // Not touched: SDL may already have freed it after a size change.
        window_surface = nullptr;
        target_width = target_height = 0;
    }

    bool target_current() {
        if (window == nullptr || window_surface == nullptr) return false;
        SDL_Surface* now = SDL_GetWindowSurface(window);
        return now == window_surface && now->userdata == this;
    }

    // Draws into the window surface as it is now. False when SDL has none to give.
    bool acquire_target() {
        release_target();
        SDL_Surface* ws = SDL_GetWindowSurface(window);
        if (ws == nullptr) return false;
        const Uint32 format = ws->format->format;
        // Both are 0x··RRGGBB words in the machine's byte order, as Cairo draws them.
        const bool direct =
            (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) && !SDL_MUSTLOCK(ws);
        canvas_area = canvas_area_in(ws->w, ws->h);
        const auto& a = canvas_area;
        if (direct) {
            auto* first = static_cast<unsigned char*>(ws->pixels) + a.y * ws->pitch + a.x * 4;
            if (!painter.retarget(first, a.w, a.h, ws->pitch)) return false;
        } else {
            shadow.assign(static_cast<std::size_t>(ws->w) * ws->h, 0);
            shadow_view = SDL_CreateRGBSurfaceWithFormatFrom(shadow.data(), ws->w, ws->h, 32, ws->w * 4,
                                                             SDL_PIXELFORMAT_RGB888);
            std::uint32_t* first = shadow.data() + static_cast<std::size_t>(a.y) * ws->w + a.x;
            if (shadow_view == nullptr || !painter.retarget(first, a.w, a.h, ws->w * 4)) {
                release_target();
                return false;
            }
        }
        window_surface = ws;
        target_width = ws->w;
        target_height = ws->h;
        ws->userdata = this;
        painter.set_corners(corners[0], corners[1], corners[2], corners[3]);
        return true;
    }

    // The primary monitor's part of a window surface `width` x `height` pixels in size.
    // A window that is not where it was put (a window manager's doing) has the canvas
    // fitted to all of it.
    SDL_Rect canvas_area_in(int width, int height) const {
        const SDL_Rect whole{0, 0, width, height};
        int window_w = 0, window_h = 0;
        SDL_GetWindowSize(window, &window_w, &window_h);
        if (!cover.spans || window_w != cover.window.w || window_h != cover.window.h) return whole;
        // Window coordinates and pixels differ on high-density screens.
        const double sx = static_cast<double>(width) / window_w, sy = static_cast<double>(height) / window_h;
        const int x0 = static_cast<int>(std::lround(cover.primary.x * sx));
        const int y0 = static_cast<int>(std::lround(cover.primary.y * sy));
        const SDL_Rect primary{x0, y0,
                               static_cast<int>(std::lround((cover.primary.x + cover.primary.w) * sx)) - x0,
                               static_cast<int>(std::lround((cover.primary.y + cover.primary.h) * sy)) - y0};
        SDL_Rect inside{};
        return SDL_IntersectRect(&primary, &whole, &inside) ? inside : whole;
    }

    bool canvas_is_whole() const {
        return canvas_area.x == 0 && canvas_area.y == 0 && canvas_area.w == target_width &&
               canvas_area.h == target_height;
    }

    // BackColor: the canvas with its captions, and the rest of the window in the colour.
    void clear(Rgb color) {
        if (painter.attached() && !canvas_is_whole()) {
            SDL_Surface* target = shadow_view != nullptr ? shadow_view : window_surface;
            SDL_FillRect(target, nullptr,
                         SDL_MapRGB(target->format, red_of(color), green_of(color), blue_of(color)));
            bands_dirty = true;
        }
        painter.clear(color);
    }

    // After a size change, or whenever the window surface went stale: draw into the new
    // one, with the current background and the captions, and show it whole.
    void refit() {
        if (!acquire_target()) return;
        clear(painter.background());
        present_all();
    }

    // `r` in the painter's pixels.
    void present(const DeviceRect& r) {
        if (window == nullptr || !painter.attached()) return;
        if (bands_dirty) {
            bands_dirty = false;
            present_window(SDL_Rect{0, 0, target_width, target_height});
        } else if (!r.empty()) {
            present_window(SDL_Rect{r.x0 + canvas_area.x, r.y0 + canvas_area.y, r.width(), r.height()});
        }
    }

    // `rect` in the window surface's pixels.
    void present_window(SDL_Rect rect) {
        painter.flush();
        if (shadow_view != nullptr) {
            SDL_Rect to = rect;  // SDL_BlitSurface clips this one
            SDL_BlitSurface(shadow_view, &rect, window_surface, &to);
        }
        last_present = monotonic_now();
        if (SDL_UpdateWindowSurfaceRects(window, &rect, 1) != 0 && !target_current()) {
            // The surface was replaced under us (a size change not yet seen as an event).
            if (acquire_target()) {
                clear(painter.background());
                bands_dirty = false;
                painter.take_dirty();
                painter.flush();
                if (shadow_view != nullptr) SDL_BlitSurface(shadow_view, nullptr, window_surface, nullptr);
                SDL_UpdateWindowSurface(window);
            }
        }
    }

    void present_dirty() { present(painter.take_dirty()); }

    void present_all() {
        painter.take_dirty();
        bands_dirty = true;
        present(DeviceRect{});
    }

    // Follows a change of the screen's size (another resolution, a monitor added or
    // taken away): the window is stretched or shrunk to the whole screen, and the size
    // change that follows refits the canvas. Without a window manager nobody else would.
    void follow_screen_size() {
        if (x_display == nullptr || window == nullptr) return;
        const double now = monotonic_now();
        if (now - last_layout_poll < kLayoutPollInterval) return;
        last_layout_poll = now;
        XWindowAttributes root{};
        if (!XGetWindowAttributes(x_display, DefaultRootWindow(x_display), &root)) return;
        if (root.width == root_width && root.height == root_height) return;
        root_width = root.width;
        root_height = root.height;
        // SDL's displays stay as they were at the start; Xinerama's are current.
        cover = cover_of(xinerama_screens());
        if (!cover.spans) cover = cover_of({SDL_Rect{0, 0, root.width, root.height}});
        const SDL_Rect& all = cover.window;
        XMoveResizeWindow(x_display, x_window, all.x, all.y, static_cast<unsigned>(all.w),
                          static_cast<unsigned>(all.h));
        XFlush(x_display);
    }

    // Nothing for SDL to read: its own queue is empty, and neither Xlib's queue nor the
    // X connection holds an event. This is the test SDL makes before reading X, without
    // the rest of its pumping, which a pass would do 3,289 times for nothing.
    bool nothing_to_pump(double now) {
        if (x_display == nullptr || now - last_sdl_pump >= kSdlPumpInterval) return false;
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return false;
        XFlush(x_display);
        if (XEventsQueued(x_display, QueuedAlready) > 0) return false;
        pollfd x_connection{ConnectionNumber(x_display), POLLIN, 0};
        return poll(&x_connection, 1, 0) == 0;
    }

    void unload() {
        release_target();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        x_display = nullptr;
        x_window = 0;
    }

    // A pointer position in window coordinates, in the show's logical units.
    void to_logical(Sint32 x, Sint32 y, float& lx, float& ly) {
        int window_w = 0, window_h = 0;
        SDL_GetWindowSize(window, &window_w, &window_h);
        Fit fit = painter.fit();
        double px = x, py = y;
        if (painter.attached() && window_w > 0 && window_h > 0) {
            // Window coordinates and pixels differ on high-density screens; the canvas
            // starts at the primary monitor.
            px = x * static_cast<double>(target_width) / window_w - canvas_area.x;
            py = y * static_cast<double>(target_height) / window_h - canvas_area.y;
        } else if (window_w > 0 && window_h > 0) {
            fit = Fit::canvas_in(window_w, window_h, corners[0], corners[1], corners[2], corners[3]);
        }
        lx = fit.logical_x(px);
        ly = fit.logical_y(py);
    }

    void dispatch(const SDL_Event& e) {
        if (window == nullptr) return;
        switch (e.type) {
            case SDL_QUIT:
                unload();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.windowID != SDL_GetWindowID(window)) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        unload();
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        if (!target_current()) {
                            refit();
                        } else {
                            present_all();
                        }
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        // Both come for one change; only a surface SDL has replaced needs work.
                        if (!target_current()) refit();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
                handlers->KeyDown(static_cast<std::int16_t>(e.key.keysym.sym),
                                  static_cast<std::int16_t>(e.key.keysym.mod));
                break;
            case SDL_MOUSEBUTTONDOWN: {
                float x, y;
                to_logical(e.button.x, e.button.y, x, y);
                handlers->MouseDown(static_cast<std::int16_t>(e.button.button),
                                    static_cast<std::int16_t>(SDL_GetModState()), x, y);
                break;
            }
            case SDL_MOUSEMOTION: {
                float x, y;
                to_logical(e.motion.x, e.motion.y, x, y);
                handlers->MouseMove(static_cast<std::int16_t>(e.motion.state),
                                    static_cast<std::int16_t>(SDL_GetModState()), x, y);
                break;
            }
            default:
                // The wheel and everything else end nothing.
                break;
        }
    }
};

SdlHost::SdlHost() : m_impl(std::make_unique<Impl>()) {}

SdlHost::~SdlHost() {
    if (!m_impl->sdl_started) return;
    SDL_ShowCursor(SDL_ENABLE);
    m_impl->unload();
    SDL_Quit();
}

std::optional<std::string> SdlHost::open() {
    // A screen saver must never keep the display from blanking or powering off.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window system's own framebuffer, not one emulated through a renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A notification that takes the focus must not minimise the show.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Only window systems the environment names: left to itself SDL would fall back to
    // an invisible off-screen driver and show the saver to nobody. SDL_VIDEODRIVER in
    // the environment still takes precedence over this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, video_drivers_to_try().c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string(SDL_GetError());
    m_impl->sdl_started = true;
    // After SDL's start-up, which may install a handler of its own.
    XSetIOErrorHandler(display_lost);
    wake_on_time();
    // The picture is drawn when it is pushed, inside the waits.
    m_impl->painter.set_deferred(true);
    return std::nullopt;
}

std::optional<std::string> SdlHost::window_failure() const {
    return m_impl->window_failure;
}

void SdlHost::load(EventHandlers& handlers) {
    Impl& m = *m_impl;
    m.handlers = &handlers;
    if (!m.sdl_started || m.window != nullptr) return;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        mode.w = 640;
        mode.h = 480;
    }
    m.cover = cover_of_displays();
    constexpr Uint32 kFlags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    if (m.cover.spans) {
        // Full screen would cover one monitor only: a borderless window over all of them,
        // which a window manager that can is asked to make full screen over all (Show).
        const SDL_Rect& all = m.cover.window;
        // Kept above other windows, since no manager treats it as full screen.
        m.window = SDL_CreateWindow(kCaption, all.x, all.y, all.w, all.h, kFlags | SDL_WINDOW_ALWAYS_ON_TOP);
    } else {
        // Asked for at the screen's size: without a window manager a smaller window would
        // stay small even though it asks to be full screen.
        // Full screen is asked for in Show, once the first picture is up.
        m.window = SDL_CreateWindow(kCaption, 0, 0, mode.w, mode.h, kFlags);
    }
    if (m.window == nullptr) {
        m.window_failure = SDL_GetError();
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(m.window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        m.x_display = info.info.x11.display;
        m.x_window = info.info.x11.window;
        XWindowAttributes root{};
        if (XGetWindowAttributes(m.x_display, DefaultRootWindow(m.x_display), &root)) {
            m.root_width = root.width;
            m.root_height = root.height;
        }
    }
    if (SDL_Surface* icon = make_icon()) {
        SDL_SetWindowIcon(m.window, icon);
        SDL_FreeSurface(icon);
    }
}

void SdlHost::set_bounds(int, int, int, int) {
    // Nothing to keep: the window covers the screen whatever its bounds would be.
}

void SdlHost::Scale(float x1, float y1, float x2, float y2) {
    Impl& m = *m_impl;
    m.corners[0] = x1;
    m.corners[1] = y1;
    m.corners[2] = x2;
    m.corners[3] = y2;
    m.painter.set_corners(x1, y1, x2, y2);
}

void SdlHost::Show() {
    Impl& m = *m_impl;
    if (m.window == nullptr) return;
    SDL_ShowWindow(m.window);
    // Raising it asks a window manager for the focus too. Setting the focus directly is
    // left out: under a busy window manager the window may not be viewable yet, and X
    // answers that with an error that ends the program.
    SDL_RaiseWindow(m.window);
    if (m.x_display != nullptr) {
        if (m.cover.spans) {
            span_all_monitors(m.x_display, m.x_window, m.cover.screens);
        } else {
            ask_full_screen(m.x_display, m.x_window);
        }
    }
    if (m.acquire_target()) {
        m.clear(m.painter.background());
        m.present_all();
    }
    // Elsewhere SDL asks, after the first picture: it may wait for an answer.
    if (m.x_display == nullptr) SDL_SetWindowFullscreen(m.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlHost::Unload() {
    m_impl->unload();
}

bool SdlHost::is_open() const {
    return m_impl->window != nullptr;
}

Surface& SdlHost::surface() {
    return m_impl->window_surface_view;
}

void SdlHost::ShowCursor(std::int32_t show) {
    if (!m_impl->sdl_started) return;
    SDL_ShowCursor(show == 0 ? SDL_DISABLE : SDL_ENABLE);
}

float SdlHost::NextRandom() {
    return unit_float_from_bits(m_impl->generator());
}

void SdlHost::SeedRandom() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto sec = static_cast<std::uint64_t>(ts.tv_sec);
    std::seed_seq seed{static_cast<std::uint32_t>(ts.tv_nsec), static_cast<std::uint32_t>(sec),
                       static_cast<std::uint32_t>(sec >> 32)};
    m_impl->generator.seed(seed);
}

float SdlHost::ClockSeconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec * 1e-9;
    // Just before midnight the float could round up to a full day; the day never
    // reaches that reading.
    constexpr float kLastOfDay = 86399.99f;
    return std::min(static_cast<float>(seconds), kLastOfDay);
}

int SdlHost::PumpEvents() {
    Impl& m = *m_impl;
    if (m.window == nullptr) return 0;
    const double now = monotonic_now();
    if (!m.nothing_to_pump(now)) {
        m.last_sdl_pump = now;
        SDL_Event e;
        while (m.window != nullptr && SDL_PollEvent(&e)) m.dispatch(e);
        if (m.window == nullptr) return 0;
    }
    m.follow_screen_size();
    if (monotonic_now() - m.last_present >= kPresentInterval) m.present_dirty();
    return 1;
}

bool SdlHost::PreviousInstanceRunning() {
    return m_impl->instance_lock.another_instance_running();
}

double SdlHost::monotonic_seconds() {
    return monotonic_now();
}

void SdlHost::wait_starts(Wait) {
    m_impl->present_dirty();
}

void SdlHost::sleep_until(double deadline) {
    if (m_impl->window == nullptr) return;
    sleep_until_monotonic(deadline);
    // Nothing was drawn while asleep: the screen is as current as the push before the
    // wait left it, and the drawing after it need not be pushed at once.
    m_impl->last_present = monotonic_now();
}

void SdlHost::pump_until(double deadline) {
    Impl& m = *m_impl;
    for (;;) {
        if (m.window == nullptr) return;
        const double now = monotonic_now();
        if (now >= deadline) {
            m.last_present = now;  // as after the sleep above
            return;
        }
        const double remaining_ms = std::ceil((deadline - now) * 1000.0);
        const int timeout = static_cast<int>(std::clamp(remaining_ms, 1.0, 3600.0 * 1000.0));
        SDL_Event e;
        // Short enough for the screen's size to be followed during the long waits.
        const int slice = std::min(timeout, static_cast<int>(kLayoutPollInterval * 1000.0));
        if (SDL_WaitEventTimeout(&e, slice) == 1) m.dispatch(e);
        m.follow_screen_size();
    }
}

}  // namespace dizirar8
