// wl_seat, offered on request: a seat with no keyboard and no pointer, as a host that
// has a seat but hands no input to the show; or one with a keyboard that sends nothing
// until the test has a key pressed on a surface.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>

#include "host.h"

namespace host {

namespace {

// Serves the seat and its devices alike. Destroying the resource also runs its destroy handler if
// it has one, which is how a released keyboard leaves the Host's list.
void release_request(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// libwayland calls requests through this table, so set_cursor needs an entry even though it does
// nothing.
const struct wl_pointer_interface kPointer = {
    .set_cursor = [](wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t, std::int32_t) {},
    .release = release_request};
const struct wl_keyboard_interface kKeyboard = {.release = release_request};
const struct wl_touch_interface kTouch = {.release = release_request};

// A device asked for though the seat has none: an object that never sends anything.
template <typename Interface>
void inert_device(wl_client* client, wl_resource* seat, std::uint32_t id, const wl_interface* which,
                  const Interface* implementation) {
    // A device takes the version its seat was bound with, as the protocol has it.
    wl_resource* r = create_resource(client, which, wl_resource_get_version(seat), id);
    if (r == nullptr) return;
    // Unlike the real keyboard, this object carries no Host and is not added to h.keyboards, so
    // press_key passes it over.
    wl_resource_set_implementation(r, implementation, nullptr, nullptr);
    static_cast<Host*>(wl_resource_get_user_data(seat))->log("device %s", which->name);
}

// Runs on release and also when the client goes away, so that press_key never sends to a resource
// that is gone.
void keyboard_destroyed(wl_resource* resource) {
    std::erase(static_cast<Host*>(wl_resource_get_user_data(resource))->keyboards, resource);
}

// The seat's keyboard: raw key codes and no keymap, which a client that takes any key
// alike needs no more than.
void keyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
    Host& h = *static_cast<Host*>(wl_resource_get_user_data(seat));
    wl_resource* r = create_resource(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    if (r == nullptr) return;
    wl_resource_set_implementation(r, &kKeyboard, &h, keyboard_destroyed);
    h.keyboards.push_back(r);
    // The keymap event must carry a descriptor even when there is no keymap, so an empty memory
    // file of size 0 goes along. libwayland duplicates the descriptor when it queues the event, so
    // ours can be closed at once.
    const int fd = memfd_create("wayland-host-keymap", MFD_CLOEXEC);
    if (fd >= 0) {
        wl_keyboard_send_keymap(r, WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, fd, 0);
        close(fd);
    }
    // An older object does not know this event. The values are 25 repeats a second after a delay
    // of 600 ms.
    if (wl_resource_get_version(r) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
        wl_keyboard_send_repeat_info(r, 25, 600);
    }
    h.log("device %s", wl_keyboard_interface.name);
}

const struct wl_seat_interface kSeat = {
    .get_pointer = [](wl_client* client, wl_resource* seat,
                      std::uint32_t id) { inert_device(client, seat, id, &wl_pointer_interface, &kPointer); },
    .get_keyboard =
        [](wl_client* client, wl_resource* seat, std::uint32_t id) {
            if (static_cast<Host*>(wl_resource_get_user_data(seat))->options.keyboard) {
                keyboard(client, seat, id);
            } else {
                inert_device(client, seat, id, &wl_keyboard_interface, &kKeyboard);
            }
        },
    .get_touch = [](wl_client* client, wl_resource* seat,
                    std::uint32_t id) { inert_device(client, seat, id, &wl_touch_interface, &kTouch); },
    .release = release_request,
};

void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    Host& host = *static_cast<Host*>(data);
    wl_resource* r = bind_global(client, host, version, id, &wl_seat_interface, &kSeat);
    if (r == nullptr) return;
    // 0 tells the client that the seat has no devices at all.
    wl_seat_send_capabilities(r, host.options.keyboard ? WL_SEAT_CAPABILITY_KEYBOARD : 0);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat0");
}

}  // namespace

// Gives the surface the focus and types one key on each keyboard of the surface's client. Returns
// false, with nothing sent, when the surface is unknown or its client has no keyboard.
bool press_key(Host& h, int surface) {
    const auto found = std::find_if(h.surfaces.begin(), h.surfaces.end(),
                                    [&](const Surface* s) { return s->id == surface; });
    if (found == h.surfaces.end()) return false;
    wl_resource* on = (*found)->resource;
    bool sent = false;
    for (wl_resource* k : h.keyboards) {
        // An event may only name objects of the client it goes to, so other clients' keyboards are
        // left out.
        if (wl_resource_get_client(k) != wl_resource_get_client(on)) continue;
        // The enter event lists the keys already down; here there are none.
        wl_array pressed;
        wl_array_init(&pressed);
        wl_keyboard_send_enter(k, h.next_serial++, on, &pressed);
        wl_array_release(&pressed);
        wl_keyboard_send_modifiers(k, h.next_serial++, 0, 0, 0, 0);
        // In milliseconds. Press and release are sent together, but their times lie 50 ms apart:
        // at 12.5 s they are 12500 and 12550.
        const std::uint32_t time = static_cast<std::uint32_t>(now_seconds() * 1000);
        wl_keyboard_send_key(k, h.next_serial++, time, KEY_A, WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_keyboard_send_key(k, h.next_serial++, time + 50, KEY_A, WL_KEYBOARD_KEY_STATE_RELEASED);
        sent = true;
    }
    if (sent) {
        // Logged once however many keyboards got the key, and only a key that was really sent
        // counts as input for the idle notifier.
        h.log("key s%d", surface);
        idle_input(h);
    }
    return sent;
}

void offer_seat(Host& host) {
    // Version 5 is the highest a client may bind, and the one that brought the seat's release
    // request; lower versions are still served, hence the version checks above.
    wl_global_create(host.display, &wl_seat_interface, 5, &host, bind_seat);
}

}  // namespace host
