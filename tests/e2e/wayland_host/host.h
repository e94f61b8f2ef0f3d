// A small Wayland display for the end-to-end tests: the globals a locker's plugin host
// offers (surfaces, shared memory, outputs, the layer shell; a viewporter, fractional
// scales, a seat with or without a keyboard and xdg-shell's toplevels on request, the
// layer shell left out on request as desktops without one do) and the controls a real
// compositor lacks: it
// holds buffer releases back, withholds frame callbacks, takes outputs away, writes a
// line for each request the tests look at, and dumps what each surface shows as PNG.
//
// One file per family of protocol objects; this header is what they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_interface;
struct wl_event_source;
struct wl_global;
struct wl_resource;

namespace host {

struct Host;
struct LayerSurface;
struct Viewport;
struct XdgSurface;

// An output as the command line gave it: a mode in pixels and a scale, which may be
// fractional (1.5: wl_output says 2, the fractional-scale protocol 1.5).
struct Output {
    Host* host = nullptr;
    int index = 0;  // 1, 2…: "o1" in the log
    int width = 0, height = 0;
    double scale = 1;
    int x = 0;  // left edge in the layout, outputs side by side
    wl_global* global = nullptr;
    // Destroys the global a while after it was removed.
    wl_event_source* forget = nullptr;
    std::vector<wl_resource*> resources;
    bool removed = false;

    int whole_scale() const;
    // The size the layer shell hands out: the mode over the (fractional) scale.
    int logical_width() const;
    int logical_height() const;
};

// A client's memory, mapped once per pool size; buffers keep the mapping they were made
// in, so their pixels stay readable after the pool or the buffer goes.
struct Mapping {
    void* data = nullptr;
    std::size_t size = 0;
    ~Mapping();
};

// Runs `read`, which reads `memory`. A client may shrink the file behind its pool, and
// reading past the file's end raises SIGBUS: the pages then read as zeros and the result
// is false, for the caller to post the client an error.
bool read_client_memory(Mapping& memory, const std::function<void()>& read);

struct Buffer {
    int id = 0;                       // "b1" in the log
    wl_resource* resource = nullptr;  // none once the client destroyed it
    std::shared_ptr<Mapping> memory;
    std::size_t offset = 0;
    int width = 0, height = 0, stride = 0;
    // Released when it shows no more; attached again, it is held again.
    bool held = false;

    const std::uint32_t* row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(memory->data) + offset +
                                                      std::size_t(y) * stride);
    }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Surface {
    Host* host = nullptr;
    int id = 0;  // "s1" in the log
    wl_resource* resource = nullptr;
    std::string role;  // empty until it has one

    // Double-buffered state, applied by commit.
    struct Pending {
        bool attached = false;
        std::shared_ptr<Buffer> buffer;
        std::vector<Rect> surface_damage, buffer_damage;
        std::optional<int> scale;
        std::vector<wl_resource*> frames;
    } pending;

    std::shared_ptr<Buffer> buffer;  // what it shows now
    bool ever_attached = false;
    int scale = 1;
    // Frame callbacks committed and not yet done.
    std::vector<wl_resource*> frames;
    // What the surface shows, as the display has read it from the client's buffers: only
    // the damaged parts are copied, as a compositor uploads them.
    std::vector<std::uint32_t> picture;
    int picture_width = 0, picture_height = 0;

    LayerSurface* layer = nullptr;
    XdgSurface* xdg = nullptr;
    Viewport* viewport = nullptr;
    wl_resource* fractional = nullptr;
};

struct LayerSurface {
    Surface* surface = nullptr;  // none once the wl_surface went
    wl_resource* resource = nullptr;
    Output* output = nullptr;
    std::uint32_t layer = 0;
    // Pending and current are kept as one: the tests only read them back.
    std::uint32_t width = 0, height = 0, anchor = 0;
    // Sent a configure that the client has not acknowledged, and acknowledged one.
    std::uint32_t last_serial = 0;
    bool configure_sent = false, acked = false;
    bool closed = false;
};

// An xdg_surface and its toplevel, if it has one yet.
struct XdgSurface {
    Surface* surface = nullptr;  // none once the wl_surface went
    wl_resource* resource = nullptr;
    wl_resource* toplevel = nullptr;
    bool fullscreen = false;
    Output* output = nullptr;  // the one set_fullscreen named
    std::uint32_t last_serial = 0;
    bool configure_sent = false, acked = false;
};

struct Viewport {
    Surface* surface = nullptr;
    wl_resource* resource = nullptr;
    int destination_width = -1, destination_height = -1;
};

// What the command line asks for.
struct Options {
    std::string socket;
    std::string log_path;
    std::vector<Output> outputs;
    int control_fd = -1;
    bool viewporter = false;
    bool fractional_scale = false;
    bool seat = false;
    bool keyboard = false;  // the seat has one
    bool xdg_shell = false;
    bool layer_shell = true;
    std::optional<int> hold_releases_ms;  // -1: until told
    bool withhold_frames = false;
    bool copy_buffers = false;
    bool idle_notifier = false;
};

struct Host {
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    Options options;
    std::FILE* log_file = nullptr;

    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<Surface*> surfaces;
    int next_surface = 1, next_buffer = 1;
    std::uint32_t next_serial = 1;

    // The controls.
    bool withhold_frames = false;
    std::optional<int> hold_releases_ms;
    // As a compositor that copies each commit out of the client's buffer: the buffer is
    // released as soon as it is committed (later when releases are held back), not
    // when the next one replaces it.
    bool copy_buffers = false;
    struct HeldRelease {
        std::shared_ptr<Buffer> buffer;
        double due = 0;  // seconds; 0: until told
    };
    std::vector<HeldRelease> held_releases;
    wl_event_source* frame_timer = nullptr;
    bool frame_timer_armed = false;
    wl_event_source* release_timer = nullptr;
    wl_event_source* control_source = nullptr;
    std::string control_text;  // a control line not ended yet
    std::vector<wl_resource*> keyboards;

    // One line of the log, after the time in milliseconds since the start; written at once.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Posts a protocol error on `resource` (the client is disconnected) and logs it.
    void post_error(wl_resource* resource, std::uint32_t code, const std::string& message);

    // Frame callbacks were committed: they are done at the next display refresh unless
    // withheld.
    void frames_committed();
    void send_frames();
    // `buffer` shows no more: released now, or later when releases are held back.
    void release(std::shared_ptr<Buffer> buffer);
    void send_due_releases(bool all);
    void arm_release_timer();

    // One line from the test: "withhold-frames", "send-frames", "hold-releases MS|until-told",
    // "release", "copy-buffers", "keep-buffers", "remove-output oN", "close sN", "key sN", "dump DIR",
    // "check", "quit", "idle", "input".
    void control(const std::string& line);
    void remove_output(int index);
    void dump(const std::string& dir);
    void check();

    Output* output_of(wl_resource* output_resource) const;
};

double now_seconds();

// The globals, one family each.
void offer_compositor(Host& host);
void offer_shm(Host& host);
void offer_output(Host& host, Output& output);
void offer_layer_shell(Host& host);
void offer_viewporter(Host& host);
void offer_fractional_scale(Host& host);
void offer_seat(Host& host);
void offer_xdg_shell(Host& host);
void offer_idle_notifier(Host& host);
// Input on the seat: idle notifications resume and count again. All idle at once.
void idle_input(Host& host);
void idle_now(Host& host);

// Logs a bind of `interface` at `version` by a client.
void log_bind(Host& host, wl_client* client, const char* interface, std::uint32_t version);
// A resource for a client's request; none when the client is out of memory (it is
// told).
wl_resource* create_resource(wl_client* client, const wl_interface* interface, int version, std::uint32_t id);
// A client's bind to one of the host's own globals: the resource of `interface` with
// `implementation` and the host as its data, its bind logged; none when the client is
// out of memory (it is told).
wl_resource* bind_global(wl_client* client, Host& host, std::uint32_t version, std::uint32_t id,
                         const wl_interface* interface, const void* implementation);

// Whether `surface` may take `role` by the request on `resource`: no other role, not
// this one twice (`taken`), and no buffer yet; else the shell's error is posted.
bool may_take_role(Host& host, wl_resource* resource, const Surface& surface, const std::string& role,
                   bool taken, std::uint32_t role_error, std::uint32_t buffer_error);

// From the compositor family to the others.
Surface* surface_from(wl_resource* surface_resource);
std::shared_ptr<Buffer> buffer_from(wl_resource* buffer_resource);
// The layer shell's side of a commit: before it, whether the surface's pending state
// is one it may commit (else it posted an error); after it, the configure it needs.
bool layer_may_commit(LayerSurface& layer);
void layer_committed(LayerSurface& layer);
void layer_output_removed(Host& host, Output& output);
// The same for xdg-shell's surfaces.
bool xdg_may_commit(XdgSurface& xdg);
void xdg_committed(XdgSurface& xdg);
// Asks the toplevel of surface `surface` to close; false when it has none.
bool close_toplevel(Host& host, int surface);
// Gives the keyboards of the client of surface `surface` to it and presses and releases
// a key there; false when the surface or a keyboard of its client is missing.
bool press_key(Host& host, int surface);
// The fractional scale a surface should draw at, once it knows its output.
void send_preferred_scale(Surface& surface);

}  // namespace host
