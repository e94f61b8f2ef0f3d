// The show on Wayland: a surface on every output (an overlay layer where the
// compositor has a layer shell, a full-screen xdg-shell toplevel where it has not, a
// background layer on a locker's own display), the canvas fitted to the first output
// and the background colour on the others, drawn by the presenter into shared-memory
// buffers that are never written while the compositor holds them. Each surface's
// commits are paced by the compositor's frame callbacks, and the seats' input is
// handed over to the driver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/painter/presenter.h"
#include "platform/wayland/buffer.h"
#include "platform/wayland/buffer_layout.h"
#include "platform/wayland/commit_pace.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/roles.h"
#include "platform/wayland/wayland.h"

struct wl_array;
struct wl_callback;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace dizirar8 {

class WaylandWindow final : public Backend {
public:
    // Made by open_wayland_window (wayland.h).
    friend std::variant<WaylandScreen, std::string> open_wayland_window();
    // Takes the surfaces away, which gives the cursor back, and disconnects.
    ~WaylandWindow() override;
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    // Run by a host of its own, which reads the input and keeps the cursor.
    bool hosted() const { return hosted_role(m_role); }

    std::optional<std::string> failure() const override { return m_failure; }
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_presenter; }
    void set_corners(float x1, float y1, float x2, float y2) override {
        m_presenter.set_corners(x1, y1, x2, y2);
    }
    // Takes the design only: the surfaces come with show(), one for every output.
    void open(const WindowDesign& design) override;
    // Makes the surfaces and waits (a second at most) for the canvas's size.
    void show() override;
    void close() override;
    // An empty cursor over the surfaces; under a host the cursor is the host's.
    void show_cursor(bool shown) override;
    // Reads what the compositor sent, follows outputs and configures, hands over the
    // seats' input.
    bool poll(InputSink& sink) override;
    // Commits each surface's changes as its frame callbacks allow.
    void present() override { push(); }
    // A sleep for a TimeOut, reading at once while a seat may gain a device; the
    // connection watched for the others; changes the compositor has left unanswered
    // too long pushed when due, the wait keeping its end.
    bool wait(double deadline, Wait which) override;

private:
    // One output's surface (a toplevel or a layer) and the buffers its picture is drawn
    // in.
    struct View {
        WaylandWindow* window = nullptr;
        // The output it covers; none when the compositor named no outputs at all.
        WaylandOutput* output = nullptr;
        wl_surface* surface = nullptr;
        xdg_surface* xdg = nullptr;
        xdg_toplevel* toplevel = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        // The latest configure, not yet acknowledged, and the size it asks for (zero:
        // ours to choose).
        std::optional<std::uint32_t> configure_serial;
        int asked_width = 0, asked_height = 0;
        // Acknowledged at least once, so that buffers may be attached.
        bool configured = false;
        // An acknowledgement that no commit has carried yet.
        bool commit_due = false;
        // The surface's size in its own coordinates, and pixels to each of them.
        int width = 0, height = 0, scale = 1;
        bool canvas = false;
        // Beside the canvas, and configured to another size than its output's: the
        // compositor lays it over more than that output, where it would hide the canvas,
        // so it is taken down and the output is left to the compositor.
        bool declined = false;
        // A layer the compositor closed, and taken down for it: its output counts as gone
        // until the outputs change.
        bool closed_asked = false;
        bool closed = false;
        // Made as they are needed.
        BufferPool buffers;
        // Beside the canvas: the colour its picture shows.
        std::optional<Rgb> shown;
        // The compositor's answer to the latest commit, while it is awaited, and when
        // the next changes may go.
        wl_callback* frame = nullptr;
        CommitPace pace;
        // How its buffers are laid out, and as the compositor was last told it with a
        // buffer; the viewport that stretches them, where that is how.
        BufferLayout layout, applied;
        wp_viewport* viewport = nullptr;
        // The output's fractional scale in 120ths, as the compositor told it last and as
        // the buffers have it (0: none told).
        wp_fractional_scale_v1* fractional = nullptr;
        int told_fraction = 0, fraction = 0;
    };

    WaylandWindow(std::unique_ptr<WaylandConnection> connection, SurfaceRole role);

    static void xdg_surface_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void toplevel_configure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                   std::int32_t height, wl_array* states);
    static void toplevel_close(void* data, xdg_toplevel* toplevel);
    static void layer_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                std::uint32_t width, std::uint32_t height);
    static void layer_closed(void* data, zwlr_layer_surface_v1* layer);
    static void frame_done(void* data, wl_callback* callback, std::uint32_t time);
    static void preferred_scale(void* data, wp_fractional_scale_v1* fractional, std::uint32_t scale);

    // Reads what the compositor sent, which the listeners only record; false (and
    // closed for the show) when the connection broke.
    bool fetch();
    // One step of the pump: reads what came (as fetch) and acts on it. The only caller
    // of act; false once the window is closed.
    bool pump_step();
    // Acts on what was recorded: outputs that came or went, layers closed, configures,
    // the compositor's request to close; and once the window counts as closed (a
    // failure, the compositor, a signal), takes the views down, no loop over them being
    // under way here. False once the window is closed.
    bool act();
    void follow_outputs();
    // A surface for every output there is now, none for those gone, the canvas on the
    // first.
    void follow_output_list();
    // Layers the compositor closed taken down, and the canvas moved off them.
    void follow_closed();
    // The canvas on the first view that has a surface, drawn anew when it moves.
    void place_canvas();
    std::unique_ptr<View> make_view(WaylandOutput* output);
    void destroy_view(View& view);
    // Whether a configure of the view to `width` x `height` would cover more than its
    // output.
    static bool beyond_output(const View& view, int width, int height);
    void apply_configure(View& view);
    // New buffers for the view's size; on the canvas the whole picture is drawn again.
    void refit(View& view);
    // New buffers for the views whose fractional scale the compositor told anew.
    void follow_fractions();
    // Hands the input recorded so far over.
    void handle_input(InputSink& sink);
    LogicalPoint logical(double x, double y) const;

    // Shows the outputs what changed since the last push.
    void push();
    void push_canvas(View& view);
    void push_background(View& view);
    // A buffer of the view's that the compositor does not hold, made when there is
    // none; none when the pool is full or no buffer could be made.
    ShmBuffer* free_buffer(View& view);
    // Whether the compositor has held the view's current buffer too long to wait on.
    bool release_late(const View& view) const;
    ShmBuffer* make_buffer(View& view);
    // Attaches `buffer` with `areas` damaged and asks to be told when it is shown.
    void commit(View& view, ShmBuffer& buffer, std::span<const Rect> areas);
    // Whether the view's changes may be committed now, or are gathered for later.
    static bool may_commit(const View& view);
    // When changes gathered on some view must be committed at the latest; infinity when
    // none are gathered.
    double gathered_due() const;

    // Something the show cannot go on without failed: noted for failure(), and the
    // window counts as closed; the next step takes the views down.
    void fail(std::string why);
    // The connection broke: a failure, or on a host's display its going, which ends the
    // show quietly.
    void connection_broke();

    std::unique_ptr<WaylandConnection> m_wl;
    SurfaceRole m_role;
    Presenter m_presenter;
    std::optional<std::string> m_failure;
    std::string m_caption;
    std::string m_app_id;
    bool m_open = false;
    bool m_shown = false;
    bool m_close_asked = false;
    // New buffers that hold nothing on the screen yet: the next pump pushes at once.
    bool m_refitted = false;

    // In the order of the outputs; the canvas goes on the first.
    std::vector<std::unique_ptr<View>> m_views;
    View* m_canvas = nullptr;
    unsigned m_outputs_seen = 0;

    // Surfaces were configured to another size, or the outputs changed: the next motion
    // only says where the pointer now is.
    bool m_rebase_due = false;
    // The latest moment gathered changes were pushed for, having waited too long for
    // the compositor's answer: a push that could not commit is not tried again at once.
    double m_forced_for = 0.0;
};

}  // namespace dizirar8
