// ext_idle_notifier_v1, offered on request: each notification counts its own timeout
// from its creation and from the last input, says idled when it passes and resumed at
// the next input, as a compositor does. Input is a key the test presses on a surface,
// or the control "input"; the control "idle" makes every notification idle at once.
#include <wayland-server.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ext-idle-notify-v1-server-protocol.h"
#include "host.h"

namespace host {

namespace {

struct Notification {
    Host* host = nullptr;
    int id = 0;  // "n1" in the log
    wl_resource* resource = nullptr;
    std::uint32_t timeout_ms = 0;
    wl_event_source* timer = nullptr;
    bool idle = false;
};

// The display's notifications; one display per process.
std::vector<Notification*> g_notifications;
int g_next_notification = 1;

void become_idle(Notification& n) {
    if (n.idle) return;
    n.idle = true;
    ext_idle_notification_v1_send_idled(n.resource);
    n.host->log("idled n%d", n.id);
}

int on_timer(void* data) {
    become_idle(*static_cast<Notification*>(data));
    return 0;
}

void notification_destroyed(wl_resource* resource) {
    auto* n = static_cast<Notification*>(wl_resource_get_user_data(resource));
    std::erase(g_notifications, n);
    wl_event_source_remove(n->timer);
    delete n;
}

const struct ext_idle_notification_v1_interface kNotification = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
};

void get_idle_notification(wl_client* client, wl_resource* notifier, std::uint32_t id, std::uint32_t timeout,
                           wl_resource*) {
    Host& h = *static_cast<Host*>(wl_resource_get_user_data(notifier));
    wl_resource* r = create_resource(client, &ext_idle_notification_v1_interface, 1, id);
    if (r == nullptr) return;
    auto* n = new Notification{&h, g_next_notification++, r, timeout, nullptr, false};
    wl_resource_set_implementation(r, &kNotification, n, notification_destroyed);
    n->timer = wl_event_loop_add_timer(h.loop, on_timer, n);
    wl_event_source_timer_update(n->timer, static_cast<int>(std::max<std::uint32_t>(timeout, 1)));
    g_notifications.push_back(n);
    h.log("idle-notification n%d timeout=%u", n->id, timeout);
}

const struct ext_idle_notifier_v1_interface kNotifier = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .get_idle_notification = get_idle_notification,
};

void bind_notifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    bind_global(client, *static_cast<Host*>(data), version, id, &ext_idle_notifier_v1_interface, &kNotifier);
}

}  // namespace

void offer_idle_notifier(Host& host) {
    wl_global_create(host.display, &ext_idle_notifier_v1_interface, 1, &host, bind_notifier);
}

void idle_input(Host& host) {
    for (Notification* n : g_notifications) {
        if (n->idle) {
            n->idle = false;
            ext_idle_notification_v1_send_resumed(n->resource);
            host.log("resumed n%d", n->id);
        }
        wl_event_source_timer_update(n->timer, static_cast<int>(std::max<std::uint32_t>(n->timeout_ms, 1)));
    }
}

void idle_now(Host&) {
    for (Notification* n : g_notifications) {
        wl_event_source_timer_update(n->timer, 0);
        become_idle(*n);
    }
}

}  // namespace host
