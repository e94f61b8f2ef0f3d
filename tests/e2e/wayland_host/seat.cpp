// wl_seat, offered on request: a seat with no keyboard and no pointer, as a host that
// has a seat but hands no input to the show.
#include <wayland-server.h>

#include "host.h"

namespace host {

namespace {

void release_request(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct wl_pointer_interface kPointer = {
    .set_cursor = [](wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t, std::int32_t) {},
    .release = release_request};
const struct wl_keyboard_interface kKeyboard = {.release = release_request};
const struct wl_touch_interface kTouch = {.release = release_request};

// A device asked for though the seat has none: an object that never sends anything.
template <typename Interface>
void inert_device(wl_client* client, wl_resource* seat, std::uint32_t id, const wl_interface* which,
                  const Interface* implementation) {
    wl_resource* r = create_resource(client, which, wl_resource_get_version(seat), id);
    if (r == nullptr) return;
    wl_resource_set_implementation(r, implementation, nullptr, nullptr);
    static_cast<Host*>(wl_resource_get_user_data(seat))->log("device %s", which->name);
}

const struct wl_seat_interface kSeat = {
    .get_pointer = [](wl_client* client, wl_resource* seat,
                      std::uint32_t id) { inert_device(client, seat, id, &wl_pointer_interface, &kPointer); },
    .get_keyboard =
        [](wl_client* client, wl_resource* seat, std::uint32_t id) {
            inert_device(client, seat, id, &wl_keyboard_interface, &kKeyboard);
        },
    .get_touch = [](wl_client* client, wl_resource* seat,
                    std::uint32_t id) { inert_device(client, seat, id, &wl_touch_interface, &kTouch); },
    .release = release_request,
};

void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = bind_global(client, *static_cast<Host*>(data), version, id, &wl_seat_interface, &kSeat);
    if (r == nullptr) return;
    wl_seat_send_capabilities(r, 0);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat0");
}

}  // namespace

void offer_seat(Host& host) {
    wl_global_create(host.display, &wl_seat_interface, 5, &host, bind_seat);
}

}  // namespace host
