// A private X server for one test and the questions the tests ask of it: which
// windows exist and where, what the screen shows, and what the cursor looks like.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"

namespace e2e {

// Xvfb on the first free display it finds (-displayfd), so that tests run in parallel.
class XvfbServer {
public:
    // `extra` goes on Xvfb's command line after the first screen (more screens, Xinerama).
    XvfbServer(const Environment& env, const std::string& log_path, int width = 1920, int height = 1080,
               const std::vector<std::string>& extra = {});
    const std::string& display_name() const { return m_display_name; }
    Process& process() { return m_process; }

private:
    static Process start(const Environment& env, const std::string& log_path, int width, int height,
                         const std::vector<std::string>& extra, std::string& display_name);
    std::string m_display_name;
    Process m_process;
};

struct Geometry {
    int x = 0, y = 0;  // relative to the root window
    int width = 0, height = 0;
    bool viewable = false;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& geometry);

struct CursorImage {
    int width = 0, height = 0;
    int opaque_pixels = 0;
    bool visible() const { return opaque_pixels > 0; }
};
std::ostream& operator<<(std::ostream& out, const CursorImage& cursor);

// Our own Xlib connection to a test's server.
class XConnection {
public:
    explicit XConnection(const std::string& display_name);
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection();

    Display* display() const { return m_display; }
    Window root() const;
    int screen_width() const;
    int screen_height() const;

    // Every window in the tree, at any depth, whose WM_NAME is `name`.
    std::vector<Window> windows_named(const std::string& name);
    // The first window named `name` that is mapped and viewable, polled until `timeout`.
    std::optional<Window> wait_for_viewable(const std::string& name, milliseconds timeout);
    // Polls until no window named `name` is left; false when one still is at `timeout`.
    bool wait_until_gone(const std::string& name, milliseconds timeout);

    std::optional<Geometry> geometry(Window window);
    // The ancestor of `window` that is a child of the root: the frame under a window
    // manager, the window itself without one.
    Window top_level(Window window);
    bool has_property(Window window, const char* name);
    // A CARDINAL[] property; empty when the window has none.
    std::vector<long> cardinal_property(Window window, const char* name);

    Picture screenshot();
    CursorImage cursor();
    // Polls the cursor until its visibility is `visible`; returns the last image seen.
    CursorImage wait_for_cursor(bool visible, milliseconds timeout);

    // A window of `pixel` mapped over the show at (x, y), w x h, for `held`, then taken
    // away: what the show must draw again.
    void cover_for(int x, int y, int w, int h, unsigned long pixel, milliseconds held);

    // Sends WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager does to close a window.
    void send_delete_window(Window window);

    // Map notifications of top-level windows: start watching, then count since then.
    void watch_maps();
    std::vector<Window> mapped_since_watch();

private:
    Display* m_display = nullptr;
    std::vector<Window> m_mapped;
};

}  // namespace e2e
