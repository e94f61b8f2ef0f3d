// Connecting to the compositor, binding its globals, and recording what the outputs
// and the seats report.
#include "platform/wayland/connection.h"

#include <errno.h>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/message_text.h"
#include "platform/posix/display_waits.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/wayland/layer_shell.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace dizirar8 {

namespace {

// How long the compositor may take to answer while the connection is set up.
constexpr double kAnswerLimit = 5.0;

// What libwayland would have written to standard error: the last message, kept for
// the one line the program writes itself.
std::string g_library_said;

void keep_library_message(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_library_said = text;
    while (!g_library_said.empty() && (g_library_said.back() == '\n' || g_library_said.back() == ' ')) {
        g_library_said.pop_back();
    }
}

// Where libwayland looks for the display named `name`.
std::string socket_of(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return name;
    return std::string(runtime) + "/" + name;
}

void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener{.ping = ping};

void ignore_format(void*, wl_shm*, std::uint32_t) {}
const wl_shm_listener kShmListener{.format = ignore_format};

void output_geometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->transform = transform;
    // A new place in the compositor's space moves our surface under the pointer.
    o->changed = true;
}

void output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                 std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* o = static_cast<WaylandOutput*>(data);
    o->width = width;
    o->height = height;
}

void output_done(void* data, wl_output*) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->done = true;
    o->changed = true;
}

void output_scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<WaylandOutput*>(data)->scale = std::max(1, factor);
}

// A seat's pointer or keyboard let go of: released where the seat knows the request
// (version 3 on), else only destroyed on our side.
template <typename Device>
void let_go(Device*& device, int seat_version, void (*release)(Device*), void (*destroy)(Device*)) {
    (seat_version >= 3 ? release : destroy)(device);
    device = nullptr;
}

// Names and descriptions come only from version 4, which is not asked for.
const wl_output_listener kOutputListener{.geometry = output_geometry,
                                         .mode = output_mode,
                                         .done = output_done,
                                         .scale = output_scale,
                                         .name = [](void*, wl_output*, const char*) {},
                                         .description = [](void*, wl_output*, const char*) {}};

}  // namespace

struct WaylandConnection::Seat {
    WaylandConnection* connection = nullptr;
    std::uint32_t name = 0;
    wl_seat* seat = nullptr;
    int version = 0;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    // The surface the pointer is on and the serial of its entering, for the cursor.
    wl_surface* pointer_on = nullptr;
    std::uint32_t enter_serial = 0;
};

// The seats' listeners need the private Seat; they live in this struct to reach it.
struct SeatListeners {
    using S = WaylandConnection::Seat;

    static void capabilities(void* data, wl_seat*, std::uint32_t caps) {
        auto* s = static_cast<S*>(data);
        s->connection->seat_capabilities(*s, caps);
    }
    static void name(void*, wl_seat*, const char*) {}

    static void enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                      wl_fixed_t y) {
        auto* s = static_cast<S*>(data);
        s->pointer_on = surface;
        s->enter_serial = serial;
        // The cursor image is ours to set on every entering; an empty one at once, before
        // the window gets round to the event.
        if (s->connection->m_cursor_hidden) s->connection->set_empty_cursor(*s);
        // The pointer came onto a surface, or a surface came under it: no move.
        s->connection->m_input.push_back(Input{.kind = Input::Kind::Place,
                                               .x = static_cast<float>(wl_fixed_to_double(x)),
                                               .y = static_cast<float>(wl_fixed_to_double(y))});
    }
    static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        static_cast<S*>(data)->pointer_on = nullptr;
    }
    static void motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<S*>(data);
        s->connection->m_input.push_back(Input{.kind = Input::Kind::Move,
                                               .x = static_cast<float>(wl_fixed_to_double(x)),
                                               .y = static_cast<float>(wl_fixed_to_double(y))});
    }
    static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t state) {
        if (state != WL_POINTER_BUTTON_STATE_PRESSED) return;
        static_cast<S*>(data)->connection->m_input.push_back(Input{.kind = Input::Kind::Button});
    }
    static void axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {
        static_cast<S*>(data)->connection->m_input.push_back(Input{.kind = Input::Kind::Wheel});
    }
    static void frame(void*, wl_pointer*) {}
    static void axis_source(void*, wl_pointer*, std::uint32_t) {}
    static void axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

    static void keymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
        // Any key ends the show, whatever it means.
        ::close(fd);
    }
    static void keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t state) {
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
        static_cast<S*>(data)->connection->m_input.push_back(Input{.kind = Input::Kind::Key});
    }
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_seat_listener kSeat{.capabilities = capabilities, .name = name};
    static constexpr wl_pointer_listener kPointer{.enter = enter,
                                                  .leave = leave,
                                                  .motion = motion,
                                                  .button = button,
                                                  .axis = axis,
                                                  .frame = frame,
                                                  .axis_source = axis_source,
                                                  .axis_stop = axis_stop,
                                                  .axis_discrete = axis_discrete,
                                                  .axis_value120 = axis_value120};
    static constexpr wl_keyboard_listener kKeyboard{.keymap = keymap,
                                                    .enter = keyboard_enter,
                                                    .leave = keyboard_leave,
                                                    .key = key,
                                                    .modifiers = modifiers,
                                                    .repeat_info = repeat_info};
};

std::variant<std::unique_ptr<WaylandConnection>, std::string> WaylandConnection::open() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0') return std::string("WAYLAND_DISPLAY is not set");
    std::unique_ptr<WaylandConnection> c(new WaylandConnection());
    c->m_name = shown_value(name);
    // The library's own complaints go into the one line below instead of to standard error.
    g_library_said.clear();
    wl_log_set_handler_client(keep_library_message);
    c->m_display = wl_display_connect(nullptr);
    if (c->m_display == nullptr) {
        const int error = errno;
        if (name[0] != '/' && std::getenv("XDG_RUNTIME_DIR") == nullptr) {
            return "WAYLAND_DISPLAY=" + c->m_name + " needs XDG_RUNTIME_DIR, which is not set";
        }
        return "no Wayland compositor answers at " + shown_value(socket_of(name)) + ": " +
               std::strerror(error);
    }

    static const wl_registry_listener registry_listener{.global = &WaylandConnection::global,
                                                        .global_remove = &WaylandConnection::global_remove};
    c->m_registry = wl_display_get_registry(c->m_display);
    wl_registry_add_listener(c->m_registry, &registry_listener, c.get());
    // One answer for the globals, one for what the bound ones describe at once (the
    // outputs' modes and scales, the seats' devices).
    const auto answered = [&]() -> std::optional<std::string> {
        if (c->sync(monotonic_now() + kAnswerLimit)) return std::nullopt;
        // Whatever listens there hung up before saying a word of the protocol: another
        // kind of server (an X server's socket, say), not a compositor that went away.
        if (c->broken() && !c->m_heard)
            return shown_value(socket_of(name)) + " is not a Wayland display: " + c->what_hung_up();
        if (c->broken()) return c->what_broke();
        // Not a failure: main ends the show as it would at any other moment.
        if (EndSignals::received()) return "ended by a signal while connecting to " + c->m_name;
        return "the Wayland compositor at " + c->m_name + " does not answer";
    };
    if (auto why = answered()) return *why;
    const auto lacks = [&](const char* what) {
        return "the Wayland compositor at " + c->m_name + " offers no " + what;
    };
    if (c->m_compositor == nullptr) return lacks("wl_compositor of version 3 or later");
    if (c->m_shm == nullptr) return lacks("shared-memory buffers (wl_shm)");
    const auto role = choose_role(OfferedShells{.display = c->m_name,
                                                .wm_base = c->m_wm_base != nullptr,
                                                .layer_shell = c->m_layer_shell != nullptr});
    if (const auto* why = std::get_if<std::string>(&role)) return *why;
    c->m_role = std::get<SurfaceRole>(role);
    c->m_role_chosen = true;
    if (!hosted_role(c->m_role)) {
        for (const auto& [name, version] : c->m_seats_offered) c->bind_seat(name, version);
    }
    c->m_seats_offered.clear();
    if (auto why = answered()) return *why;
    return c;
}

WaylandConnection::~WaylandConnection() {
    if (m_display == nullptr) return;
    for (const auto& seat : m_seats) {
        if (seat->pointer != nullptr) wl_pointer_destroy(seat->pointer);
        if (seat->keyboard != nullptr) wl_keyboard_destroy(seat->keyboard);
        wl_seat_destroy(seat->seat);
    }
    for (const auto& output : m_outputs) wl_output_destroy(output->output);
    if (m_wm_base != nullptr) xdg_wm_base_destroy(m_wm_base);
    if (m_layer_shell != nullptr) {
        // Its destructor request came with version 3; before that the proxy goes alone.
        if (m_layer_shell_version >= 3) {
            zwlr_layer_shell_v1_destroy(m_layer_shell);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_layer_shell));
        }
    }
    if (m_viewporter != nullptr) wp_viewporter_destroy(m_viewporter);
    if (m_fractional_scale != nullptr) wp_fractional_scale_manager_v1_destroy(m_fractional_scale);
    if (m_shm != nullptr) wl_shm_destroy(m_shm);
    if (m_compositor != nullptr) wl_compositor_destroy(m_compositor);
    if (m_registry != nullptr) wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                               std::uint32_t version) {
    auto* c = static_cast<WaylandConnection*>(data);
    c->m_heard = true;
    const auto bind = [&](const wl_interface* which, std::uint32_t most) {
        return wl_registry_bind(registry, name, which, std::min(version, most));
    };
    const std::string_view is(interface);
    if (is == wl_compositor_interface.name && version >= 3 && c->m_compositor == nullptr) {
        // Version 3 scales buffers for high-density outputs, 4 takes damage in buffer pixels.
        c->m_compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        c->m_compositor_version = static_cast<int>(std::min(version, 4u));
    } else if (is == wl_shm_interface.name && c->m_shm == nullptr) {
        c->m_shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        wl_shm_add_listener(c->m_shm, &kShmListener, c);
    } else if (is == xdg_wm_base_interface.name && c->m_wm_base == nullptr) {
        c->m_wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->m_wm_base, &kWmBaseListener, c);
    } else if (is == zwlr_layer_shell_v1_interface.name && c->m_layer_shell == nullptr) {
        // Version 1 has all the show asks of its layers.
        c->m_layer_shell_version = static_cast<int>(std::min(version, 4u));
        c->m_layer_shell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (is == wp_viewporter_interface.name && c->m_viewporter == nullptr) {
        c->m_viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (is == wp_fractional_scale_manager_v1_interface.name && c->m_fractional_scale == nullptr) {
        c->m_fractional_scale =
            static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (is == wl_output_interface.name && version >= 2) {
        // Version 2 tells the scale and when a description is complete.
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        c->m_outputs.push_back(std::move(output));
        ++c->m_outputs_generation;
    } else if (is == wl_seat_interface.name) {
        if (!c->m_role_chosen) {
            c->m_seats_offered.emplace_back(name, version);
        } else if (!hosted_role(c->m_role)) {
            c->bind_seat(name, version);
        }
    }
}

void WaylandConnection::global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto* c = static_cast<WaylandConnection*>(data);
    for (const auto& output : c->m_outputs) {
        if (output->name != name) continue;
        output->removed = true;
        ++c->m_outputs_generation;
    }
    for (auto it = c->m_seats.begin(); it != c->m_seats.end(); ++it) {
        if ((*it)->name != name) continue;
        c->seat_capabilities(**it, 0);
        wl_seat_destroy((*it)->seat);
        c->m_seats.erase(it);
        break;
    }
}

void WaylandConnection::seat_capabilities(Seat& seat, std::uint32_t capabilities) {
    // A seat may start with no keyboard or pointer and gain or lose them at any time.
    const bool has_pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_pointer && seat.pointer == nullptr) {
        seat.pointer = wl_seat_get_pointer(seat.seat);
        wl_pointer_add_listener(seat.pointer, &SeatListeners::kPointer, &seat);
    } else if (!has_pointer && seat.pointer != nullptr) {
        let_go(seat.pointer, seat.version, wl_pointer_release, wl_pointer_destroy);
        seat.pointer_on = nullptr;
    }
    if (has_keyboard && seat.keyboard == nullptr) {
        seat.keyboard = wl_seat_get_keyboard(seat.seat);
        wl_keyboard_add_listener(seat.keyboard, &SeatListeners::kKeyboard, &seat);
    } else if (!has_keyboard && seat.keyboard != nullptr) {
        let_go(seat.keyboard, seat.version, wl_keyboard_release, wl_keyboard_destroy);
    }
}

void WaylandConnection::set_empty_cursor(const Seat& seat) {
    if (seat.pointer != nullptr && seat.pointer_on != nullptr) {
        wl_pointer_set_cursor(seat.pointer, seat.enter_serial, nullptr, 0, 0);
    }
}

void WaylandConnection::hide_cursor(bool hidden) {
    m_cursor_hidden = hidden;
    // A pointer already on a surface of ours keeps its image until the next entering
    // otherwise. The compositor's own cursor comes back by itself once our surfaces go.
    if (hidden) {
        for (const auto& seat : m_seats) set_empty_cursor(*seat);
    }
}

void WaylandConnection::bind_seat(std::uint32_t name, std::uint32_t version) {
    auto seat = std::make_unique<Seat>();
    seat->connection = this;
    seat->name = name;
    // Version 5 at most: the pointer events this backend listens to.
    seat->version = static_cast<int>(std::min(version, 5u));
    seat->seat = static_cast<wl_seat*>(wl_registry_bind(m_registry, name, &wl_seat_interface, seat->version));
    wl_seat_add_listener(seat->seat, &SeatListeners::kSeat, seat.get());
    m_seats.push_back(std::move(seat));
}

bool WaylandConnection::devices_may_come() const {
    // Under a host no seat is ever the show's.
    if (hosted_role(m_role)) return false;
    return m_seats.empty() || std::any_of(m_seats.begin(), m_seats.end(), [](const std::unique_ptr<Seat>& s) {
               return s->keyboard == nullptr || s->pointer == nullptr;
           });
}

void WaylandConnection::forget_removed_outputs() {
    std::erase_if(m_outputs, [](const std::unique_ptr<WaylandOutput>& o) {
        if (!o->removed) return false;
        wl_output_destroy(o->output);
        return true;
    });
}

int WaylandConnection::fd() const {
    return wl_display_get_fd(m_display);
}

bool WaylandConnection::broken() const {
    return wl_display_get_error(m_display) != 0;
}

bool WaylandConnection::broken_by_protocol_error() const {
    return wl_display_get_error(m_display) == EPROTO;
}

std::string WaylandConnection::what_broke() const {
    const int error = wl_display_get_error(m_display);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
        return "the Wayland compositor at " + m_name + " ended the connection: error " +
               std::to_string(code) + " on " + (interface != nullptr ? interface->name : "an unknown object");
    }
    return "lost the display: the connection to " + m_name + " broke (" + std::strerror(error) + ")";
}

std::string WaylandConnection::what_hung_up() const {
    const int error = wl_display_get_error(m_display);
    if (error == EPROTO) return "it answered in another protocol";
    return std::string("it ended the connection (") + std::strerror(error) + ")";
}

bool WaylandConnection::flush() {
    // A full socket keeps the rest queued for the next flush; a closed one shows as
    // broken once the reading finds out why.
    if (!broken()) wl_display_flush(m_display);
    return !broken();
}

bool WaylandConnection::dispatch() {
    if (broken()) return false;
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) return false;
    }
    flush();
    const int fd = this->fd();
    if (wait_readable(&fd, 1, monotonic_now())) {
        if (wl_display_read_events(m_display) < 0) return false;
    } else {
        wl_display_cancel_read(m_display);
    }
    return wl_display_dispatch_pending(m_display) >= 0;
}

bool WaylandConnection::sync(double deadline) {
    bool answered = false;
    static const wl_callback_listener listener{.done = [](void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }};
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &listener, &answered);
    for (;;) {
        if (!dispatch() || answered) break;
        if (!wait_display_or_end(fd(), deadline) || EndSignals::received()) break;
    }
    // An answer that comes later finds no listener: the library drops events for a
    // destroyed proxy.
    if (!answered) wl_callback_destroy(callback);
    return answered;
}

}  // namespace dizirar8
