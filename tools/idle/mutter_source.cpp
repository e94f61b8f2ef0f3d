// GNOME's idle monitor (see mutter_source.h).
#include "mutter_source.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace dizirar8::idle {

namespace {

// Turns the signals of GNOME's idle monitor into idle and active edges. start() subscribes and
// adds a lasting idle watch; each time it fires, a one-time watch for the next input is added. The
// callbacks run while the owner of the connection processes the bus, so they only queue edges or
// note a fault, and dispatch() hands these over afterwards.
constexpr const char* k_name = "org.gnome.Mutter.IdleMonitor";
constexpr const char* k_path = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* k_interface = "org.gnome.Mutter.IdleMonitor";

}  // namespace

// Dropping the slots removes the matches, whose callbacks hold a plain pointer to this object;
// null slots are accepted.
MutterSource::~MutterSource() {
    sd_bus_slot_unref(m_slot);
    sd_bus_slot_unref(m_owner_slot);
}

int MutterSource::on_owner_gone(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<MutterSource*>(userdata)->m_fault = "GNOME's idle monitor left the session bus";
    return 0;
}

std::optional<std::uint32_t> MutterSource::add_watch(const char* method,
                                                     std::optional<std::uint64_t> interval) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Waits for the reply. "t" reads exactly 64 bits from the variable arguments, so the
    // interval's type must stay std::uint64_t.
    const int r =
        interval
            ? sd_bus_call_method(m_bus, k_name, k_path, k_interface, method, &error, &reply, "t", *interval)
            : sd_bus_call_method(m_bus, k_name, k_path, k_interface, method, &error, &reply, "");
    std::uint32_t id = 0;
    const bool read = r >= 0 && sd_bus_message_read(reply, "u", &id) >= 0;
    // Freed on success and failure alike; after a failed call the reply is still null, which is
    // allowed.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!read) return std::nullopt;
    return id;
}

std::optional<std::string> MutterSource::start(Milliseconds timeout) {
    // The watches belong to this connection: mutter drops them when it closes.
    if (sd_bus_match_signal(m_bus, &m_slot, nullptr, k_path, k_interface, "WatchFired",
                            &MutterSource::on_watch_fired, this) < 0) {
        return std::string("cannot watch org.gnome.Mutter.IdleMonitor");
    }
    // Mutter gone is the session gone.
    if (sd_bus_add_match(m_bus, &m_owner_slot,
                         "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.gnome.Mutter.IdleMonitor',arg2=''",
                         &MutterSource::on_owner_gone, this) < 0) {
        return std::string("cannot watch org.gnome.Mutter.IdleMonitor");
    }
    // Comes after the matches, so that a watch firing at once is not missed.
    const auto id = add_watch("AddIdleWatch", static_cast<std::uint64_t>(timeout.count()));
    if (!id) return std::string("org.gnome.Mutter.IdleMonitor refused an idle watch");
    m_idle_watch = *id;
    return std::nullopt;
}

int MutterSource::on_watch_fired(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<MutterSource*>(userdata);
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) return 0;
    if (id == self->m_idle_watch) {
        self->m_edges.push_back(Edge::Idle);
        // A user-active watch fires once, at the next input; the idle watch stays.
        if (const auto active = self->add_watch("AddUserActiveWatch", std::nullopt)) {
            self->m_active_watch = *active;
        } else {
            self->m_fault = "org.gnome.Mutter.IdleMonitor refused a user-active watch";
        }
    } else if (id != 0 && id == self->m_active_watch) {
        self->m_active_watch = 0;
        self->m_edges.push_back(Edge::Active);
    }
    return 0;
}

std::optional<std::string> MutterSource::dispatch(bool, std::vector<Edge>& edges) {
    // A fault goes first and stays set, so edges queued before it are not delivered.
    if (m_fault) return m_fault;
    edges.insert(edges.end(), m_edges.begin(), m_edges.end());
    m_edges.clear();
    return std::nullopt;
}

}  // namespace dizirar8::idle
