// What a video player does to keep the screen saver off, for the watcher's tests:
//   holder x11-suspend    XScreenSaverSuspend(1) on DISPLAY
//   holder dbus-inhibit   org.freedesktop.ScreenSaver.Inhibit on the session bus
//   holder dbus-uninhibit the same, then UnInhibit 3 s later, saying "released", its
//                         connection kept open
//   holder dbus-locked    owns org.freedesktop.ScreenSaver as a desktop's locker
//                         does, its GetActive saying true
// It says "holding" on standard output once it holds, and holds until it is killed;
// its connection closing is what lets go. And a user, for mutter:
//   holder mutter-key     presses and releases a key through mutter's RemoteDesktop
//                         on the session bus, says "typed" and ends
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int fail(const char* what, int r = 0) {
    std::fprintf(stderr, "holder: %s%s%s\n", what, r < 0 ? ": " : "", r < 0 ? std::strerror(-r) : "");
    return 1;
}

void say_holding() {
    std::puts("holding");
    std::fflush(stdout);
}

int suspend_x11() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) return fail("cannot open the display");
    std::free(xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr));
    if (xcb_generic_error_t* error = xcb_request_check(c, xcb_screensaver_suspend_checked(c, 1))) {
        std::free(error);
        return fail("XScreenSaverSuspend was refused");
    }
    say_holding();
    for (;;) pause();
}

int get_active(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 1);
}

int dbus(bool locked, bool uninhibit = false) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) return fail("cannot connect to the session bus", r);
    if (locked) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetActive", "", "b", get_active, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver",
                                     "org.freedesktop.ScreenSaver", vtable, nullptr);
        if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0);
        if (r < 0) return fail("cannot own org.freedesktop.ScreenSaver", r);
    } else {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        r = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss", "holder",
                               "playing a video");
        if (r < 0) return fail(error.message != nullptr ? error.message : "Inhibit failed");
        std::uint32_t cookie = 0;
        sd_bus_message_read(reply, "u", &cookie);
        sd_bus_message_unref(reply);
        if (uninhibit) {
            say_holding();
            sleep(3);
            r = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                   "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", cookie);
            if (r < 0) return fail(error.message != nullptr ? error.message : "UnInhibit failed");
            std::puts("released");
            std::fflush(stdout);
            for (;;) pause();
        }
    }
    say_holding();
    for (;;) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return fail("lost the session bus", r);
        if (r == 0) sd_bus_wait(bus, UINT64_MAX);
    }
}

// A key through a RemoteDesktop session of mutter's, which lasts as long as our
// connection.
int mutter_key() {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) return fail("cannot connect to the session bus", r);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                           "org.gnome.Mutter.RemoteDesktop", "CreateSession", &error, &reply, "");
    const char* path = nullptr;
    if (r < 0 || sd_bus_message_read(reply, "o", &path) < 0) {
        return fail(error.message != nullptr ? error.message : "CreateSession failed");
    }
    const std::string session = path;
    sd_bus_message_unref(reply);
    constexpr const char* k_session = "org.gnome.Mutter.RemoteDesktop.Session";
    const char* dest = "org.gnome.Mutter.RemoteDesktop";
    r = sd_bus_call_method(bus, dest, session.c_str(), k_session, "Start", &error, nullptr, "");
    if (r < 0) return fail(error.message != nullptr ? error.message : "Start failed");
    constexpr std::uint32_t k_key_a = 30;  // evdev's KEY_A
    for (const int pressed : {1, 0}) {
        r = sd_bus_call_method(bus, dest, session.c_str(), k_session, "NotifyKeyboardKeycode", &error,
                               nullptr, "ub", k_key_a, pressed);
        if (r < 0) return fail(error.message != nullptr ? error.message : "NotifyKeyboardKeycode failed");
    }
    sd_bus_call_method(bus, dest, session.c_str(), k_session, "Stop", &error, nullptr, "");
    std::puts("typed");
    std::fflush(stdout);
    sd_bus_flush_close_unref(bus);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "x11-suspend") return suspend_x11();
    if (mode == "dbus-inhibit") return dbus(false);
    if (mode == "dbus-locked") return dbus(true);
    if (mode == "dbus-uninhibit") return dbus(false, true);
    if (mode == "mutter-key") return mutter_key();
    std::fprintf(stderr, "usage: holder x11-suspend|dbus-inhibit|dbus-uninhibit|dbus-locked|mutter-key\n");
    return 2;
}
