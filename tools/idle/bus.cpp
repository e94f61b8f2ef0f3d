// The session bus (see bus.h), through sd-bus.
#include "bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstring>

namespace dizirar8::idle {

namespace {

// Connects to the session bus, takes inhibits from other programs under the screen saver's name,
// and asks the desktop whether anything else holds idle off. The owner of a SessionBus polls fd()
// with events() and timeout() and then calls process(), from which sd-bus runs the static
// handlers; these find their object through userdata. The handlers keep m_inhibits and m_tracks in
// step, one track for each connection that holds inhibits, and call on_hold_lifted when a hold may
// have ended. m_serving tells whether the name is held here, which decides whom desktop_hold asks.
constexpr const char* k_screen_saver = "org.freedesktop.ScreenSaver";
// Browsers call the first path, older programs the second.
constexpr const char* k_screen_saver_paths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
// gnome-session's flag for "do not go idle" (its Inhibit's 8).
constexpr std::uint32_t k_inhibit_idle = 8;
// A question to the desktop before a show: a hung desktop must not hold the watcher.
constexpr std::uint64_t k_call_timeout_us = 2'000'000;

// Reads the monotonic clock because sd-bus gives its deadlines as absolute microseconds of that
// clock; timeout() subtracts one from the other.
std::uint64_t now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

std::variant<std::unique_ptr<SessionBus>, std::string> SessionBus::open(const Voice& voice) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_user(&bus);
    if (r < 0) return std::string("cannot connect to the session bus: ") + std::strerror(-r);
    return std::unique_ptr<SessionBus>(new SessionBus(bus, voice));
}

SessionBus::~SessionBus() {
    // Tracks and slots belong to the connection, so they are released before it is flushed and
    // closed.
    for (auto& [owner, track] : m_tracks) sd_bus_track_unref(track);
    for (sd_bus_slot* slot : m_slots) sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(m_bus);
}

int SessionBus::fd() const {
    return sd_bus_get_fd(m_bus);
}

short SessionBus::events() const {
    const int events = sd_bus_get_events(m_bus);
    // On an error the caller still waits for input, and process() is the place where a lost
    // connection gets reported.
    return events < 0 ? POLLIN : static_cast<short>(events);
}

std::optional<std::chrono::milliseconds> SessionBus::timeout() const {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(m_bus, &until) < 0 || until == UINT64_MAX) return std::nullopt;
    const std::uint64_t now = now_us();
    if (until <= now) return std::chrono::milliseconds(0);
    // Rounded up, so that the poll does not end before the deadline: 1500 us left give 2 ms.
    // Rounded down, the last part of a millisecond would become 0 and the caller would spin until
    // it had passed.
    return std::chrono::milliseconds((until - now + 999) / 1000);
}

std::optional<std::string> SessionBus::process() {
    // One call handles at most one step and returns a positive number while there may be more, so
    // the loop runs until 0. Stopping earlier could leave messages that are already read into
    // memory, which a poll on the descriptor does not show.
    for (;;) {
        const int r = sd_bus_process(m_bus, nullptr);
        if (r < 0) return std::string("lost the session bus: ") + std::strerror(-r);
        if (r == 0) break;
    }
    if (!sd_bus_is_open(m_bus)) return std::string("lost the session bus");
    return std::nullopt;
}

bool SessionBus::serve_screen_saver() {
    // The vtable's handlers are per object: the same three for both paths.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", &SessionBus::method_inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", &SessionBus::method_uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetActive", "", "b", &SessionBus::method_get_active, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActiveChanged", "b", 0),
        SD_BUS_VTABLE_END,
    };
    for (const char* path : k_screen_saver_paths) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_object_vtable(m_bus, &slot, path, k_screen_saver, vtable, this) < 0) return false;
        m_slots.push_back(slot);
    }
    // A desktop that starts later may take the name over: then it is the desktop's.
    sd_bus_slot* slot = nullptr;
    // The match is in place before the name is requested, so that a loss right after the request
    // is not missed.
    if (sd_bus_match_signal(m_bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameLost", &SessionBus::on_name_lost, this) >= 0) {
        m_slots.push_back(slot);
    }
    // Without the queue flag the request fails when another program already owns the name, and
    // without the replace flag it does not try to take it. The flag given here lets a later owner
    // take it from us.
    const int r = sd_bus_request_name(m_bus, k_screen_saver, SD_BUS_NAME_ALLOW_REPLACEMENT);
    m_serving = r >= 0;
    if (!m_serving) {
        // The two object slots were pushed first, so they are the front of m_slots. They go, since
        // the name is not ours to answer for, while the NameLost match behind them stays.
        for (std::size_t i = 0; i < std::size(k_screen_saver_paths); ++i) {
            sd_bus_slot_unref(m_slots[i]);
        }
        m_slots.erase(m_slots.begin(), m_slots.begin() + std::size(k_screen_saver_paths));
    }
    // gnome-session's inhibits end with no input to follow: watch for that too.
    if (sd_bus_match_signal(m_bus, &slot, nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                            "InhibitorRemoved", &SessionBus::on_session_inhibitor_removed, this) >= 0) {
        m_slots.push_back(slot);
    }
    return m_serving;
}

void SessionBus::set_active(bool active) {
    if (active == m_active) return;
    // Kept even when not serving, as method_get_active answers from it; only the signal depends on
    // holding the name.
    m_active = active;
    if (!m_serving) return;
    for (const char* path : k_screen_saver_paths) {
        sd_bus_emit_signal(m_bus, path, k_screen_saver, "ActiveChanged", "b", static_cast<int>(active));
    }
}

// A failed call counts as "no owner", so the caller cannot tell the two apart.
bool SessionBus::has_owner(const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd-bus stores a "b" value as an int, so reading it into a bool would write past the
    // variable.
    int owned = 0;
    const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name);
    if (r >= 0 && sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0 && owned != 0;
}

// Sends one method call and waits for a yes or no. An empty result means no usable answer: the
// service is not running, it returned an error, it took longer than k_call_timeout_us, or its
// reply was not a boolean.
std::optional<bool> SessionBus::ask(const char* name, const char* path, const char* interface,
                                    const char* method, std::optional<std::uint32_t> argument) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &call, name, path, interface, method) < 0) return std::nullopt;
    // Asking must never start a desktop's service that is not running.
    sd_bus_message_set_auto_start(call, 0);
    if (argument) sd_bus_message_append(call, "u", *argument);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(m_bus, call, k_call_timeout_us, &error, &reply);
    int answer = 0;
    std::optional<bool> result;
    if (r >= 0 && sd_bus_message_read(reply, "b", &answer) >= 0) result = answer != 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return result;
}

// Gives the first reason found not to start a show, or nothing. Inhibits taken here come first as
// they need no call. A question without an answer counts as no hold. With 2 s for each question, a
// hung desktop can cost about 4 s while serving and 6 s otherwise.
std::optional<std::string> SessionBus::desktop_hold() {
    if (!m_inhibits.empty()) return "inhibited by " + m_inhibits.describe();
    if (ask("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
            "IsInhibited", k_inhibit_idle)
            .value_or(false)) {
        return std::string("the session manager holds idle off");
    }
    if (ask("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "GetActive")
            .value_or(false)) {
        return std::string("the screen is locked");
    }
    // While m_serving is true the name is our own, and the question would come back to the
    // connection that is blocked waiting for the reply.
    if (!m_serving &&
        ask(k_screen_saver, k_screen_saver_paths[0], k_screen_saver, "GetActive").value_or(false)) {
        return std::string("the desktop's screen saver or lock is active");
    }
    return std::nullopt;
}

int SessionBus::method_inhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    const char* application = nullptr;
    const char* reason = nullptr;
    const int r = sd_bus_message_read(m, "ss", &application, &reason);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr) return -EINVAL;
    const std::string owner = sender;
    // The caller's inhibits last as long as its connection.
    if (!self->m_tracks.contains(owner)) {
        sd_bus_track* track = nullptr;
        if (sd_bus_track_new(self->m_bus, &track, &SessionBus::on_caller_gone, self) < 0) return -ENOMEM;
        if (sd_bus_track_add_sender(track, m) < 0) {
            sd_bus_track_unref(track);
            return -ENOMEM;
        }
        self->m_tracks.emplace(owner, track);
    }
    const std::uint32_t cookie = self->m_inhibits.add(owner, application, reason);
    self->m_voice.note("inhibited by " + std::string(application) + " (" + reason + "), cookie " +
                       std::to_string(cookie));
    return sd_bus_reply_method_return(m, "u", cookie);
}

int SessionBus::method_uninhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    std::uint32_t cookie = 0;
    const int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) return r;
    if (self->m_inhibits.remove(cookie)) {
        self->m_voice.note("inhibit " + std::to_string(cookie) + " ended");
        // The track stays while the sender has other inhibits, so that those still end if it
        // disconnects.
        if (const char* sender = sd_bus_message_get_sender(m);
            sender != nullptr && !self->m_inhibits.holds(sender)) {
            self->drop_track(sender);
        }
        self->inhibit_gone();
    }
    return sd_bus_reply_method_return(m, "");
}

int SessionBus::method_get_active(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    return sd_bus_reply_method_return(m, "b", static_cast<int>(self->m_active));
}

int SessionBus::on_caller_gone(sd_bus_track* track, void* userdata) {
    auto* self = static_cast<SessionBus*>(userdata);
    for (auto it = self->m_tracks.begin(); it != self->m_tracks.end(); ++it) {
        if (it->second != track) continue;
        // A copy, because drop_track erases the map element that holds the key, and the note below
        // still needs the name. The erase also ends the use of the iterator, hence the break.
        const std::string owner = it->first;
        const std::size_t ended = self->m_inhibits.remove_owner(owner);
        self->drop_track(owner);
        if (ended != 0) {
            self->m_voice.note(std::to_string(ended) + " inhibit(s) ended with the connection of " + owner);
            self->inhibit_gone();
        }
        break;
    }
    return 0;
}

int SessionBus::on_name_lost(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    const char* name = nullptr;
    // The bus sends NameLost for other names of this connection as well, so the name is compared.
    if (sd_bus_message_read(m, "s", &name) < 0 || name == nullptr || std::strcmp(name, k_screen_saver) != 0) {
        return 0;
    }
    if (!self->m_serving) return 0;
    // From here on desktop_hold puts its question to the new owner of the name.
    self->m_serving = false;
    self->m_voice.note("the desktop took org.freedesktop.ScreenSaver over");
    if (!self->m_inhibits.empty()) {
        // Inhibits taken here are the desktop's business from now on.
        while (!self->m_tracks.empty()) self->drop_track(self->m_tracks.begin()->first);
        // Emptied before inhibit_gone, which calls back only when the table holds nothing.
        self->m_inhibits = InhibitTable{};
        self->inhibit_gone();
    }
    return 0;
}

int SessionBus::on_session_inhibitor_removed(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionBus*>(userdata);
    // Nothing here checks whether other inhibitors remain or whether the removed one concerned
    // idle, so the callback is a cue to ask desktop_hold again, not proof that the hold is over.
    if (self->on_hold_lifted) self->on_hold_lifted();
    return 0;
}

void SessionBus::inhibit_gone() {
    // With two inhibits held, the end of the first does nothing and the end of the second calls
    // back.
    if (m_inhibits.empty() && on_hold_lifted) on_hold_lifted();
}

void SessionBus::drop_track(const std::string& owner) {
    // An owner without a track is ignored. The reference may be the map's own key, as in
    // on_name_lost, so it must not be used after the erase.
    const auto it = m_tracks.find(owner);
    if (it == m_tracks.end()) return;
    sd_bus_track_unref(it->second);
    m_tracks.erase(it);
}

}  // namespace dizirar8::idle
