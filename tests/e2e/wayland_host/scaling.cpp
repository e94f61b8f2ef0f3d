// wp_viewporter and wp_fractional_scale_v1, offered on request: a viewport's
// destination size (shown in the commit lines), and each surface's preferred scale,
// that of its layer surface's output.
#include <wayland-server.h>

#include <cmath>
#include <string>

#include "fractional-scale-v1-server-protocol.h"
#include "host.h"
#include "viewporter-server-protocol.h"

namespace host {

namespace {

// Destroying the resource also runs the destroy handler it was given, if any, so a client's
// request and a lost connection clean up by the same path.
void destroy_request(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

Viewport* viewport_of(wl_resource* resource) {
    return static_cast<Viewport*>(wl_resource_get_user_data(resource));
}

const struct wp_viewport_interface kViewport = {
    .destroy = destroy_request,
    // The source is left whole: the tests do not crop.
    .set_source = [](wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {},
    .set_destination =
        [](wl_client*, wl_resource* resource, std::int32_t width, std::int32_t height) {
            Viewport& v = *viewport_of(resource);
            // A viewport can outlive its surface. The error is posted directly here because the
            // host is reached through the surface, which is gone.
            if (v.surface == nullptr) {
                wl_resource_post_error(resource, WP_VIEWPORT_ERROR_NO_SURFACE, "the surface is gone");
                return;
            }
            // Only -1 for both sizes takes the destination away, and it is stored just so, as -1
            // by -1. A lone -1, as in -1x600, is an error like 0 or any other negative size.
            const bool unset = width == -1 && height == -1;
            if (!unset && (width <= 0 || height <= 0)) {
                v.surface->host->post_error(
                    resource, WP_VIEWPORT_ERROR_BAD_VALUE,
                    "destination " + std::to_string(width) + "x" + std::to_string(height));
                return;
            }
            // Applied at once rather than at the next commit: the tests only read it back.
            v.destination_width = width;
            v.destination_height = height;
        },
};

// Clears the surface's pointer before freeing the viewport, so the surface is not left with a
// dangling one and get_viewport will grant it a new one.
void viewport_destroyed(wl_resource* resource) {
    Viewport* v = viewport_of(resource);
    if (v->surface != nullptr) v->surface->viewport = nullptr;
    delete v;
}

const struct wp_viewporter_interface kViewporter = {
    .destroy = destroy_request,
    .get_viewport =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface_resource) {
            Surface& s = *surface_from(surface_resource);
            // A surface has one viewport at a time; a second request is a protocol error until the
            // first is destroyed.
            if (s.viewport != nullptr) {
                s.host->post_error(resource, WP_VIEWPORTER_ERROR_VIEWPORT_EXISTS,
                                   "surface s" + std::to_string(s.id) + " has a viewport");
                return;
            }
            wl_resource* r = create_resource(client, &wp_viewport_interface, 1, id);
            if (r == nullptr) return;
            // Made only after the resource exists, so the early return above leaks nothing. From
            // here the resource owns it, and viewport_destroyed deletes it.
            auto* v = new Viewport();
            v->surface = &s;
            v->resource = r;
            s.viewport = v;
            wl_resource_set_implementation(r, &kViewport, v, viewport_destroyed);
            s.host->log("viewport s%d", s.id);
        },
};

const struct wp_fractional_scale_v1_interface kFractional = {.destroy = destroy_request};

// The user data is the surface itself, with no object in between to free. It may be null, and then
// there is nothing to clear.
void fractional_destroyed(wl_resource* resource) {
    if (auto* s = static_cast<Surface*>(wl_resource_get_user_data(resource))) s->fractional = nullptr;
}

const struct wp_fractional_scale_manager_v1_interface kFractionalManager = {
    .destroy = destroy_request,
    .get_fractional_scale =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface_resource) {
            Surface& s = *surface_from(surface_resource);
            // As with viewports, one per surface: a second object would overwrite s.fractional,
            // and the first would get no more events.
            if (s.fractional != nullptr) {
                s.host->post_error(resource, WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS,
                                   "surface s" + std::to_string(s.id) + " has a fractional scale");
                return;
            }
            wl_resource* r = create_resource(client, &wp_fractional_scale_v1_interface, 1, id);
            if (r == nullptr) return;
            wl_resource_set_implementation(r, &kFractional, &s, fractional_destroyed);
            // Has to be set before the call below, which sends nothing while s.fractional is null.
            s.fractional = r;
            s.host->log("fractional-scale s%d", s.id);
            // Sends nothing if the surface has no layer yet; the scale then has to come from a
            // later call, once s.layer is set.
            send_preferred_scale(s);
        },
};

}  // namespace

void send_preferred_scale(Surface& s) {
    if (s.fractional == nullptr || s.layer == nullptr) return;
    const Output* o = s.layer->output;
    // A layer surface that names no output gets the scale of the first one in the host's list.
    if (o == nullptr && !s.host->outputs.empty()) o = s.host->outputs.front().get();
    if (o == nullptr) return;
    // In 120ths.
    const auto scale = static_cast<std::uint32_t>(std::lround(o->scale * 120));
    // An output at 1.5 sends 1.5 * 120 = 180, and one at 1 sends 120. Rounding to the nearest
    // keeps a product that lands a hair below a whole number from losing one.
    wp_fractional_scale_v1_send_preferred_scale(s.fractional, scale);
    s.host->log("preferred-scale s%d %u", s.id, scale);
}

// The host travels as the global's data because libwayland takes a plain function pointer, which a
// lambda with captures cannot become.
void offer_viewporter(Host& host) {
    wl_global_create(host.display, &wp_viewporter_interface, 1, &host,
                     [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                         bind_global(client, *static_cast<Host*>(data), version, id, &wp_viewporter_interface,
                                     &kViewporter);
                     });
}

// Offered apart from wp_viewporter, so a test can have stretched buffers without being told a
// fraction, as the "integer" scaling case does.
void offer_fractional_scale(Host& host) {
    wl_global_create(host.display, &wp_fractional_scale_manager_v1_interface, 1, &host,
                     [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                         bind_global(client, *static_cast<Host*>(data), version, id,
                                     &wp_fractional_scale_manager_v1_interface, &kFractionalManager);
                     });
}

}  // namespace host
