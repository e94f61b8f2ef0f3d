// The session bus: org.freedesktop.ScreenSaver served where the desktop does not
// serve it, so that players' and browsers' inhibits are honoured, and the questions
// asked of the desktop before a show (a lock screen, gnome-session's idle inhibit).
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "inhibits.h"
#include "voice.h"

namespace dizirar8::idle {

class SessionBus {
public:
    // The user's session bus, or in one line why there is none.
    static std::variant<std::unique_ptr<SessionBus>, std::string> open(const Voice& voice);
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    sd_bus* bus() const { return m_bus; }
    int fd() const;
    short events() const;
    // How long sd-bus may wait before it has something to do (a call's time limit).
    std::optional<std::chrono::milliseconds> timeout() const;
    // Handles everything that came; the fault in one line when the bus is gone.
    std::optional<std::string> process();

    // Takes org.freedesktop.ScreenSaver when nobody owns it; false when the desktop
    // does (then its GetActive is asked before a show).
    bool serve_screen_saver();
    bool serving() const { return m_serving; }
    // The show started or ended: GetActive and ActiveChanged say so.
    void set_active(bool active);

    // Why the desktop holds the show off now (inhibits served here, gnome-session's
    // idle inhibit, a lock screen or another screen saver active), or nothing.
    std::optional<std::string> desktop_hold();
    // Whether `name` has an owner on the bus.
    bool has_owner(const char* name);

    // Called when the last inhibit ends, here or in gnome-session.
    std::function<void()> on_hold_lifted;

private:
    SessionBus(sd_bus* bus, const Voice& voice) : m_bus(bus), m_voice(voice) {}

    static int method_inhibit(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int method_uninhibit(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int method_get_active(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_caller_gone(sd_bus_track* track, void* userdata);
    static int on_name_lost(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_session_inhibitor_removed(sd_bus_message* m, void* userdata, sd_bus_error* error);

    // After an inhibit went: the hold is lifted once none is left.
    void inhibit_gone();
    void drop_track(const std::string& owner);
    // A yes-or-no method of another program's object; nothing when it is not there.
    std::optional<bool> ask(const char* name, const char* path, const char* interface, const char* method,
                            std::optional<std::uint32_t> argument = std::nullopt);

    sd_bus* m_bus = nullptr;
    const Voice& m_voice;
    bool m_serving = false;
    bool m_active = false;
    InhibitTable m_inhibits;
    std::map<std::string, sd_bus_track*> m_tracks;  // one per caller holding inhibits
    std::vector<sd_bus_slot*> m_slots;
};

}  // namespace dizirar8::idle
