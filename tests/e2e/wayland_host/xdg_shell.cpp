// xdg_wm_base, offered on request as desktops without a layer shell offer it: toplevels
// only (no popups), each pinged once, configured on its first commit (full screen on its
// output with that output's size once it asks for it), and closed when the test says so.
#include <wayland-server.h>

#include <string>

#include "host.h"
#include "xdg-shell-server-protocol.h"

namespace host {

namespace {

// Serves both xdg_surface and xdg_toplevel resources, which carry the same XdgSurface. It is null
// for a toplevel whose xdg_surface was destroyed first.
XdgSurface* of(wl_resource* resource) {
    return static_cast<XdgSurface*>(wl_resource_get_user_data(resource));
}

// Null when either the xdg_surface or the wl_surface under it is gone. The request handlers use
// this as their test for whether there is still anything to act on, before they touch x->surface.
Host* host_of(wl_resource* resource) {
    XdgSurface* x = of(resource);
    return x != nullptr && x->surface != nullptr ? x->surface->host : nullptr;
}

// The output a full-screen toplevel is on: its own, or the first there is.
Output* output_for(const XdgSurface& x, const Host& h) {
    // An output can be removed after the client chose it, so the choice is checked again at each
    // configure. With no output left the result is null, and send_configure then sends 0x0 without
    // the full-screen state.
    if (x.output != nullptr && !x.output->removed) return x.output;
    for (const auto& o : h.outputs) {
        if (!o->removed) return o.get();
    }
    return nullptr;
}

// The toplevel's size and states go first and the xdg_surface event closes the set with the serial
// to acknowledge, so the order of the two sends matters. A full-screen s3 on an output of logical
// size 1280x1024, with next_serial at 7, logs "configure s3 1280x1024 fullscreen serial=7" and
// leaves last_serial at 7. The surface must still exist.
void send_configure(XdgSurface& x) {
    Host& h = *x.surface->host;
    int width = 0, height = 0;
    wl_array states;
    wl_array_init(&states);
    const Output* o = x.fullscreen ? output_for(x, h) : nullptr;
    if (o != nullptr) {
        width = o->logical_width();
        height = o->logical_height();
        *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) =
            XDG_TOPLEVEL_STATE_FULLSCREEN;
    }
    if (x.toplevel != nullptr) xdg_toplevel_send_configure(x.toplevel, width, height, &states);
    wl_array_release(&states);
    x.last_serial = h.next_serial++;
    x.configure_sent = true;
    xdg_surface_send_configure(x.resource, x.last_serial);
    h.log("configure s%d %dx%d%s serial=%u", x.surface->id, width, height, o != nullptr ? " fullscreen" : "",
          x.last_serial);
}

// Requests that the host ignores still need an empty function, because libwayland aborts the
// process when a client calls a null entry.
const struct xdg_toplevel_interface kToplevel = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .set_parent = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_title = [](wl_client*, wl_resource*, const char*) {},
    .set_app_id =
        [](wl_client*, wl_resource* resource, const char* app_id) {
            if (Host* h = host_of(resource)) h->log("app-id s%d %s", of(resource)->surface->id, app_id);
        },
    .show_window_menu = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::int32_t,
                           std::int32_t) {},
    .move = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    .resize = [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {},
    .set_max_size = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    .set_min_size = [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    .set_maximized = [](wl_client*, wl_resource*) {},
    .unset_maximized = [](wl_client*, wl_resource*) {},
    .set_fullscreen =
        [](wl_client*, wl_resource* resource, wl_resource* output) {
            XdgSurface* x = of(resource);
            Host* h = host_of(resource);
            if (h == nullptr) return;
            // Before the first acknowledgement the wish is only recorded; the configure that
            // answers the first commit reads it from here.
            x->fullscreen = true;
            x->output = h->output_of(output);
            const std::string on = x->output != nullptr ? "o" + std::to_string(x->output->index) : "none";
            h->log("fullscreen s%d output=%s", x->surface->id, on.c_str());
            // Once mapped, a change of state comes with a configure of its own.
            if (x->acked) send_configure(*x);
        },
    .unset_fullscreen =
        [](wl_client*, wl_resource* resource) {
            if (Host* h = host_of(resource)) {
                of(resource)->fullscreen = false;
                h->log("unfullscreen s%d", of(resource)->surface->id);
            }
        },
    .set_minimized = [](wl_client*, wl_resource*) {},
};

void toplevel_destroyed(wl_resource* resource) {
    // Null when the xdg_surface went first and xdg_surface_destroyed cut the link. Otherwise the
    // XdgSurface lives on without a toplevel, and xdg_may_commit refuses commits until
    // get_toplevel makes another.
    if (XdgSurface* x = of(resource)) {
        x->toplevel = nullptr;
        if (x->surface != nullptr) x->surface->host->log("destroy toplevel s%d", x->surface->id);
    }
}

const struct xdg_surface_interface kXdgSurface = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .get_toplevel =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
            XdgSurface* x = of(resource);
            Host* h = host_of(resource);
            if (h == nullptr) return;
            // The role stays on the surface after its toplevel is destroyed, so "toplevel" is
            // accepted again here while a second toplevel at the same time, or another role, is an
            // error.
            if (x->toplevel != nullptr || (!x->surface->role.empty() && x->surface->role != "toplevel")) {
                h->post_error(resource, XDG_WM_BASE_ERROR_ROLE,
                              "surface s" + std::to_string(x->surface->id) + " already has a role");
                return;
            }
            wl_resource* r =
                create_resource(client, &xdg_toplevel_interface, wl_resource_get_version(resource), id);
            if (r == nullptr) return;
            wl_resource_set_implementation(r, &kToplevel, x, toplevel_destroyed);
            x->toplevel = r;
            x->surface->role = "toplevel";
            h->log("toplevel s%d", x->surface->id);
        },
    // Popups are not offered: nothing of the show's is one.
    .get_popup = [](wl_client*, wl_resource* resource, std::uint32_t, wl_resource*,
                    wl_resource*) { wl_resource_post_no_memory(resource); },
    .set_window_geometry = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t) {},
    .ack_configure =
        [](wl_client*, wl_resource* resource, std::uint32_t serial) {
            XdgSurface* x = of(resource);
            Host* h = host_of(resource);
            if (h == nullptr) return;
            // Any serial up to the latest one passes, as a client may answer an older configure:
            // with last_serial at 9, 8 and 9 are accepted and 10 is an error. After an unmap
            // configure_sent is false, so nothing can be acknowledged until the next configure.
            if (!x->configure_sent || serial > x->last_serial) {
                h->post_error(resource, XDG_SURFACE_ERROR_INVALID_SERIAL,
                              "acknowledged serial " + std::to_string(serial) + ", which was never sent");
                return;
            }
            // Opens the way for buffers: xdg_may_commit refuses them until this is set.
            x->acked = true;
            h->log("ack s%d serial=%u", x->surface->id, serial);
        },
};

// The xdg_surface resource owns the XdgSurface. Both pointers to it are cleared before the delete,
// so a toplevel or wl_surface that outlives it finds null instead of freed memory.
void xdg_surface_destroyed(wl_resource* resource) {
    XdgSurface* x = of(resource);
    if (x->toplevel != nullptr) wl_resource_set_user_data(x->toplevel, nullptr);
    if (x->surface != nullptr) x->surface->xdg = nullptr;
    delete x;
}

const struct xdg_wm_base_interface kWmBase = {
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .create_positioner = [](wl_client*, wl_resource* resource,
                            std::uint32_t) { wl_resource_post_no_memory(resource); },
    .get_xdg_surface =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface_resource) {
            // The user data of an xdg_wm_base is the Host itself, not an XdgSurface, so of() and
            // host_of() must not be used on this resource.
            Host& h = *static_cast<Host*>(wl_resource_get_user_data(resource));
            Surface& s = *surface_from(surface_resource);
            if (!may_take_role(h, resource, s, "toplevel", s.xdg != nullptr, XDG_WM_BASE_ERROR_ROLE,
                               XDG_WM_BASE_ERROR_INVALID_SURFACE_STATE))
                return;
            wl_resource* r =
                create_resource(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
            if (r == nullptr) return;
            // Made only once the resource exists, so a failed create_resource leaves nothing to
            // free. The surface gets its link here but its role only in get_toplevel.
            auto* x = new XdgSurface();
            x->surface = &s;
            x->resource = r;
            wl_resource_set_implementation(r, &kXdgSurface, x, xdg_surface_destroyed);
            s.xdg = x;
            h.log("xdg-surface s%d", s.id);
        },
    .pong =
        [](wl_client*, wl_resource* resource, std::uint32_t serial) {
            static_cast<Host*>(wl_resource_get_user_data(resource))->log("pong %u", serial);
        },
};

void bind_wm_base(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    Host& h = *static_cast<Host*>(data);
    wl_resource* r = bind_global(client, h, version, id, &xdg_wm_base_interface, &kWmBase);
    if (r == nullptr) return;
    // Every client is asked once whether it is alive; a show that never answers would be
    // called unresponsive by a desktop.
    const std::uint32_t serial = h.next_serial++;
    xdg_wm_base_send_ping(r, serial);
    h.log("ping %u", serial);
}

}  // namespace

// Judges the pending state, before it becomes current. False means that a protocol error was
// posted and the commit must not be applied. Attaching a null buffer is allowed before the
// acknowledgement, since only a real buffer needs a configured size.
bool xdg_may_commit(XdgSurface& x) {
    Surface& s = *x.surface;
    if (x.toplevel == nullptr) {
        s.host->post_error(x.resource, XDG_SURFACE_ERROR_NOT_CONSTRUCTED,
                           "surface s" + std::to_string(s.id) + " committed without a role object");
        return false;
    }
    if (s.pending.attached && s.pending.buffer != nullptr && !x.acked) {
        s.host->post_error(x.resource, XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER,
                           "a buffer before the first configure was acknowledged");
        return false;
    }
    return true;
}

// Acts on the state after the commit. The usual course is a first commit without a buffer, which
// sends the configure; the client's ack; then a commit with a buffer, which sends nothing more. A
// later null buffer clears both flags, and the commit after that one is configured afresh.
void xdg_committed(XdgSurface& x) {
    Surface& s = *x.surface;
    if (s.buffer == nullptr && x.acked) {
        // A null buffer unmaps it; it starts again from its first commit.
        x.acked = false;
        x.configure_sent = false;
        return;
    }
    if (!x.configure_sent) send_configure(x);
}

// Only asks: the toplevel stays until the client destroys it. False means that no surface with
// this id has a toplevel at present.
bool close_toplevel(Host& h, int surface) {
    for (Surface* s : h.surfaces) {
        if (s->id != surface || s->xdg == nullptr || s->xdg->toplevel == nullptr) continue;
        xdg_toplevel_send_close(s->xdg->toplevel);
        return true;
    }
    return false;
}

// The global keeps a plain pointer to the host, which must outlive it. Version 3 is the highest a
// client can bind, and its xdg_surfaces and toplevels take the version it bound.
void offer_xdg_shell(Host& host) {
    wl_global_create(host.display, &xdg_wm_base_interface, 3, &host, bind_wm_base);
}

}  // namespace host
