// A headless sway of one test's own, and the questions the tests ask of it: which
// toplevels it shows where, which layer surfaces a client has (its debug log, as sway
// 1.7 tells nothing of them over IPC), which outputs it has, what they show (grim) and what its
// seat offers. sway refuses to run as root, so when the tests do, it runs as an
// unprivileged user made for them, and so do the programs that must share its runtime
// directory with it (the show).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"
#include "wayland/json.h"

namespace e2e {

// `argv` run as the user the sessions run as: through setpriv as the unprivileged test
// user (made on first use) when the tests run as root, as it is otherwise.
std::vector<std::string> as_session_user(const std::vector<std::string>& argv);

// `path` made as a directory only the session user can enter, as a runtime directory.
std::string make_session_directory(const std::string& path);
// What a compositor whose clients see `env` shows on `output` (the whole layout when
// empty), through grim; throws when grim fails.
Picture grim_screenshot(const Environment& env, const std::string& output = "", bool with_cursor = false);

struct OutputInfo {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;  // in the layout, logical units
    double scale = 1;
};

// A toplevel of a client as sway's tree shows it.
struct ViewInfo {
    std::string title, app_id, output;
    int x = 0, y = 0, width = 0, height = 0;
    bool fullscreen = false, visible = false;
};

// The layer surfaces of one namespace that sway has now, and the layers (0 background
// to 3 overlay) they were made on.
struct LayerSurfaces {
    int live = 0;
    std::set<int> layers;
};

class SwaySession {
public:
    // Starts sway with the pixman renderer, no input devices and `outputs` headless
    // outputs of `width` x `height` side by side, in `dir`, a directory of the test's
    // own; returns once it answers on its IPC socket. Throws when it does not start.
    SwaySession(const std::string& dir, int outputs = 1, int width = 1920, int height = 1080);
    // A sway nested in `host`: its `outputs` outputs are windows of the host's, which
    // the host can close to unplug them.
    SwaySession(const std::string& dir, const SwaySession& host, int outputs);
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;
    ~SwaySession();

    const std::string& runtime_dir() const { return m_runtime_dir; }
    const std::string& display_name() const { return m_display_name; }
    std::string socket_path() const { return m_runtime_dir + "/" + m_display_name; }
    // What a client of this session needs: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
    Environment client_environment() const;

    // Runs swaymsg with `args` and returns what it printed; throws when it fails.
    std::string swaymsg(const std::vector<std::string>& args);
    std::vector<OutputInfo> outputs();
    std::vector<ViewInfo> views();
    LayerSurfaces layer_surfaces(const std::string& name_space);
    // The seat's wl_seat capabilities: 1 pointer, 2 keyboard.
    int seat_capabilities();

    // What `output` shows (the whole layout when empty), with the cursor drawn in when
    // `with_cursor`.
    Picture screenshot(const std::string& output = "", bool with_cursor = false);

    Process& process() { return *m_sway; }
    const std::string& log_path() const { return m_log_path; }

private:
    void start(const std::string& dir, const std::string& config_text, const Environment& backend);

    std::string m_runtime_dir;
    std::string m_display_name;
    std::string m_ipc_socket;
    std::string m_log_path;
    std::unique_ptr<Process> m_sway;
    // How far layer_surfaces has read the log, and what it counted there.
    std::size_t m_log_read = 0;
    std::map<std::string, LayerSurfaces> m_layers;
};

}  // namespace e2e
