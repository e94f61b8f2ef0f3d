// A connection to a Wayland compositor with what the backend asks of it: the globals it
// binds (the compositor, shared memory, xdg-shell, the layer shell), the outputs as the compositor
// describes them, and the input of every seat, in order. The listeners only record
// what came; the window acts on it between dispatches, outside the library's calls.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/backend.h"
#include "platform/wayland/roles.h"

struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

namespace dizirar8 {

// An output, as the compositor described it last.
struct WaylandOutput {
    std::uint32_t name = 0;  // the global's name
    wl_output* output = nullptr;
    int scale = 1;
    int width = 0, height = 0;  // its current mode, in pixels
    int transform = 0;          // how it is turned (wl_output_transform)
    // Its size in the compositor's layout: the mode turned and scaled down.
    int layout_width() const { return ((transform & 1) != 0 ? height : width) / scale; }
    int layout_height() const { return ((transform & 1) != 0 ? width : height) / scale; }
    // Described whole at least once; described anew since the window last looked.
    bool done = false;
    bool changed = false;
    // Taken away by the compositor: the window lets go of it, then the connection does.
    bool removed = false;
};

class WaylandConnection {
public:
    // Connects to $WAYLAND_DISPLAY, chooses the surfaces' role from the shells offered
    // and binds what the backend needs for it. The connection, or in one line why there
    // is none.
    static std::variant<std::unique_ptr<WaylandConnection>, std::string> open();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_compositor* compositor() const { return m_compositor; }
    int compositor_version() const { return m_compositor_version; }
    wl_shm* shm() const { return m_shm; }
    // What the show's surfaces are here; the shell it needs is bound, the other may be.
    SurfaceRole role() const { return m_role; }
    xdg_wm_base* wm_base() const { return m_wm_base; }
    zwlr_layer_shell_v1* layer_shell() const { return m_layer_shell; }
    // Where the compositor offers them (else none): buffers scaled to another size than
    // their surface's, and the outputs' fractional scale.
    wp_viewporter* viewporter() const { return m_viewporter; }
    wp_fractional_scale_manager_v1* fractional_scale() const { return m_fractional_scale; }
    // The display as the user named it ("wayland-1").
    const std::string& name() const { return m_name; }
    int fd() const;

    // Reads what the compositor has sent, without waiting, and runs the listeners;
    // false once the connection is broken.
    bool dispatch();
    // Sends what is queued, as far as the socket takes it; false once broken.
    bool flush();
    // Until the compositor has answered every request sent so far, `deadline` (on
    // monotonic_now) or an end signal; true when it answered.
    bool sync(double deadline);
    bool broken() const;
    // Broken by a protocol error, a fault of ours, rather than by the display going.
    bool broken_by_protocol_error() const;
    // Why the connection broke, in one line.
    std::string what_broke() const;
    // The same for a peer that never spoke the protocol: how it hung up.
    std::string what_hung_up() const;

    // Every output in the order the compositor announced them.
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return m_outputs; }
    // Goes up whenever an output comes or goes.
    unsigned outputs_generation() const { return m_outputs_generation; }
    // Releases the outputs marked removed; the window must hold none of them.
    void forget_removed_outputs();

    // Whether a seat could still gain a keyboard or a pointer (or no seat is there yet):
    // the compositor's word on it is then worth reading at once.
    bool devices_may_come() const;

    // Input since the window last took it, in the order the seats sent it; positions
    // in the coordinates of the surface the pointer is on.
    std::deque<Input>& input() { return m_input; }
    // An empty cursor over our surfaces from now on, or the compositor's own again.
    void hide_cursor(bool hidden);

private:
    // A seat's devices and where its pointer is; its listeners record into it.
    struct Seat;
    friend struct SeatListeners;
    WaylandConnection() = default;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void global_remove(void* data, wl_registry* registry, std::uint32_t name);
    void bind_seat(std::uint32_t name, std::uint32_t version);
    void seat_capabilities(Seat& seat, std::uint32_t capabilities);
    void set_empty_cursor(const Seat& seat);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    int m_compositor_version = 0;
    wl_shm* m_shm = nullptr;
    xdg_wm_base* m_wm_base = nullptr;
    zwlr_layer_shell_v1* m_layer_shell = nullptr;
    int m_layer_shell_version = 0;
    wp_viewporter* m_viewporter = nullptr;
    wp_fractional_scale_manager_v1* m_fractional_scale = nullptr;
    std::string m_name;
    std::vector<std::unique_ptr<WaylandOutput>> m_outputs;
    unsigned m_outputs_generation = 0;
    std::vector<std::unique_ptr<Seat>> m_seats;
    std::deque<Input> m_input;
    bool m_cursor_hidden = false;
    // Until the role is chosen, the seats offered wait here (name, version); under a
    // host, which reads the input, none is ever bound.
    bool m_role_chosen = false;
    // A global was announced: what answers is a compositor.
    bool m_heard = false;
    SurfaceRole m_role = SurfaceRole::FullscreenToplevel;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_seats_offered;
};

}  // namespace dizirar8
