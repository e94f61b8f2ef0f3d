// The Wayland idle source (see wayland_source.h).
#include "wayland_source.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace dizirar8::idle {

// Collects the compositor's idle and resumed events and hands them to the loop as edges. connect()
// binds the globals; the caller then calls start() with a protocol that offers_ext() or
// offers_kde() confirmed, and each turn of the loop is prepare(), a wait on fd(), then dispatch().
// The listeners run inside libwayland's dispatching calls and append to State::edges, which
// dispatch() empties. They hold State by raw pointer, so it has to outlive the proxies.
struct WaylandSource::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* ext_notifier = nullptr;
    org_kde_kwin_idle* kde_idle = nullptr;
    ext_idle_notification_v1* ext_notification = nullptr;
    org_kde_kwin_idle_timeout* kde_timeout = nullptr;
    std::string name;
    std::vector<Edge> edges;
};

namespace {

using State = WaylandSource::State;

// The null checks keep the first global of each kind; binding a second would overwrite the pointer
// and leak the earlier proxy.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* state = static_cast<State*>(data);
    // The first seat: the session's user. Version 1 of each is all that is used.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && state->seat == nullptr) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 &&
               state->ext_notifier == nullptr) {
        state->ext_notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && state->kde_idle == nullptr) {
        state->kde_idle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
}

// libwayland aborts on a null listener entry, so this event needs a handler even with nothing to
// do.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener k_registry_listener{on_global, on_global_remove};

void on_ext_idled(void* data, ext_idle_notification_v1*) {
    static_cast<State*>(data)->edges.push_back(Edge::Idle);
}
void on_ext_resumed(void* data, ext_idle_notification_v1*) {
    static_cast<State*>(data)->edges.push_back(Edge::Active);
}
const ext_idle_notification_v1_listener k_ext_listener{on_ext_idled, on_ext_resumed};

void on_kde_idle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<State*>(data)->edges.push_back(Edge::Idle);
}
void on_kde_resumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<State*>(data)->edges.push_back(Edge::Active);
}
const org_kde_kwin_idle_timeout_listener k_kde_listener{on_kde_idle, on_kde_resumed};

}  // namespace

WaylandSource::WaylandSource(std::unique_ptr<State> state) : m(std::move(state)) {}

// Notifications go before the objects that made them and the display goes last, since destroying a
// proxy still uses the connection. The others may be null, when connect() failed early or a
// protocol was not offered.
WaylandSource::~WaylandSource() {
    if (m->ext_notification != nullptr) ext_idle_notification_v1_destroy(m->ext_notification);
    if (m->kde_timeout != nullptr) org_kde_kwin_idle_timeout_release(m->kde_timeout);
    if (m->ext_notifier != nullptr) ext_idle_notifier_v1_destroy(m->ext_notifier);
    if (m->kde_idle != nullptr) org_kde_kwin_idle_destroy(m->kde_idle);
    if (m->seat != nullptr) wl_seat_destroy(m->seat);
    if (m->registry != nullptr) wl_registry_destroy(m->registry);
    wl_display_disconnect(m->display);
}

std::unique_ptr<WaylandSource> WaylandSource::connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // With the variable unset, wl_display_connect(nullptr) would try wayland-0 instead of giving
    // up.
    if (name == nullptr || name[0] == '\0') return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    state->name = name;
    // From here the source owns the display, so the failing return below disconnects through the
    // destructor.
    auto source = std::unique_ptr<WaylandSource>(new WaylandSource(std::move(state)));
    State& s = *source->m;
    s.registry = wl_display_get_registry(display);
    wl_registry_add_listener(s.registry, &k_registry_listener, &s);
    // Returns once the compositor has answered the registry request, so on_global has seen the
    // globals on offer.
    if (wl_display_roundtrip(display) < 0) return nullptr;
    return source;
}

bool WaylandSource::offers_ext() const {
    return m->ext_notifier != nullptr && m->seat != nullptr;
}

bool WaylandSource::offers_kde() const {
    return m->kde_idle != nullptr && m->seat != nullptr;
}

std::optional<std::string> WaylandSource::start(bool ext, Milliseconds timeout) {
    // Both protocols take 32-bit milliseconds: ten minutes goes out as 600000, and a count past
    // 2^32 - 1 would be cut.
    const auto ms = static_cast<std::uint32_t>(timeout.count());
    if (ext) {
        m->ext_notification = ext_idle_notifier_v1_get_idle_notification(m->ext_notifier, ms, m->seat);
        ext_idle_notification_v1_add_listener(m->ext_notification, &k_ext_listener, m.get());
    } else {
        m->kde_timeout = org_kde_kwin_idle_get_idle_timeout(m->kde_idle, m->seat, ms);
        org_kde_kwin_idle_timeout_add_listener(m->kde_timeout, &k_kde_listener, m.get());
    }
    // This may already run the listeners; their edges then wait for has_pending() and dispatch().
    if (wl_display_roundtrip(m->display) < 0) return "lost the Wayland display " + m->name;
    return std::nullopt;
}

int WaylandSource::fd() const {
    return wl_display_get_fd(m->display);
}

std::optional<std::string> WaylandSource::prepare() {
    // Refused while events are still queued, so those are dispatched first, which may add edges.
    // Success announces a read that dispatch() must finish or cancel.
    while (wl_display_prepare_read(m->display) != 0) {
        if (wl_display_dispatch_pending(m->display) < 0) return "lost the Wayland display " + m->name;
    }
    // A full socket only delays the requests: they go at the next wake.
    if (wl_display_flush(m->display) < 0 && errno != EAGAIN) {
        // After a fault no dispatch() is due to end the announced read, so it is cancelled here.
        wl_display_cancel_read(m->display);
        return "lost the Wayland display " + m->name;
    }
    return std::nullopt;
}

std::optional<std::string> WaylandSource::dispatch(bool readable, std::vector<Edge>& edges) {
    if (readable) {
        if (wl_display_read_events(m->display) < 0) return "lost the Wayland display " + m->name;
    } else {
        wl_display_cancel_read(m->display);
    }
    // Reading only queues the events; this call runs the listeners.
    if (wl_display_dispatch_pending(m->display) < 0) return "lost the Wayland display " + m->name;
    // Also takes the edges gathered in start() or prepare(), in order of arrival; clearing them
    // keeps any from being delivered twice.
    edges.insert(edges.end(), m->edges.begin(), m->edges.end());
    m->edges.clear();
    return std::nullopt;
}

bool WaylandSource::has_pending() const {
    return !m->edges.empty();
}

std::string WaylandSource::where() const {
    return "Wayland display " + m->name;
}

}  // namespace dizirar8::idle
