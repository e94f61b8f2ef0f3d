// zwlr_layer_shell_v1: layer surfaces, configured to their output's size along the
// axes the client leaves to the display, and closed when their output goes.
#include <wayland-server.h>

#include <string>

#include "host.h"
// The protocol calls an argument `namespace`, which C++ keeps for itself; the headers it
// includes are in by now, so only that argument is renamed.
#define namespace name_space
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace

namespace host {

namespace {

// Turns the requests of layer-shell clients into LayerSurface objects, logs them and enforces the
// order configure, acknowledge, buffer. Requests such as a new size or anchor are stored at once,
// and their combination is judged at the commit: layer_may_commit looks at the pending state
// before it is applied, layer_committed at the result, where it sends the configure. A
// LayerSurface and its Surface point at each other and either can go first, so request handlers
// have to reckon with a null `surface`. Once a layer is closed, because its output went, commits
// on it are neither checked nor answered.
constexpr const char* kLayerNames[] = {"background", "bottom", "top", "overlay"};
// The edges are the bits 1, 2, 4 and 8, so this is 15 and a greater value has a bit that is no
// edge: 15 passes set_anchor, 16 is refused.
constexpr std::uint32_t kAllEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

// The user data is set in get_layer_surface and stays valid until layer_destroyed deletes it.
LayerSurface* of(wl_resource* resource) {
    return static_cast<LayerSurface*>(wl_resource_get_user_data(resource));
}

// The output a layer surface is on: its own, or the first there is when it named none.
Output* output_for(const LayerSurface& layer, const Host& h) {
    // An output the client named is returned even after its removal, so such a layer never moves
    // to another one. Only the fallback skips removed outputs.
    if (layer.output != nullptr) return layer.output;
    for (const auto& o : h.outputs) {
        if (!o->removed) return o.get();
    }
    // With no output left, send_configure falls back to a size of 0, which leaves the choice to
    // the client.
    return nullptr;
}

// A protocol error on a layer surface, through its host while its wl_surface is there.
void refuse(wl_resource* resource, std::uint32_t code, const std::string& message) {
    // The host is reached only through the surface, so once that is gone the bad request is
    // dropped without an error.
    LayerSurface* l = of(resource);
    if (l->surface != nullptr) l->surface->host->post_error(resource, code, message);
}

void send_configure(LayerSurface& layer) {
    Host& h = *layer.surface->host;
    const Output* o = output_for(layer, h);
    // A size the client set is sent back as it is, and a 0 is filled in from the output: 0x30 on
    // an output of logical size 1920x1080 is configured as 1920x30.
    const std::uint32_t width = layer.width != 0 ? layer.width : o != nullptr ? o->logical_width() : 0;
    const std::uint32_t height = layer.height != 0 ? layer.height : o != nullptr ? o->logical_height() : 0;
    // Remembered as the highest serial that ack_configure will accept from this layer.
    layer.last_serial = h.next_serial++;
    layer.configure_sent = true;
    zwlr_layer_surface_v1_send_configure(layer.resource, layer.last_serial, width, height);
    h.log("configure s%d %ux%u serial=%u", layer.surface->id, width, height, layer.last_serial);
}

// Logs a request on a layer surface whose wl_surface is still there; `format` starts
// with the surface's number.
template <typename... Args>
void log_request(wl_resource* resource, const char* format, Args... args) {
    const LayerSurface* l = of(resource);
    if (l->surface != nullptr) l->surface->host->log(format, l->surface->id, args...);
}

const struct zwlr_layer_surface_v1_interface kLayerSurface = {
    .set_size =
        [](wl_client*, wl_resource* resource, std::uint32_t width, std::uint32_t height) {
            // A 0 is not judged here, because the anchors it needs may be set by a later request;
            // layer_may_commit checks both together.
            of(resource)->width = width;
            of(resource)->height = height;
            log_request(resource, "layer-size s%d %ux%u", width, height);
        },
    .set_anchor =
        [](wl_client*, wl_resource* resource, std::uint32_t anchor) {
            if (anchor > kAllEdges) {
                refuse(resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_ANCHOR,
                       "anchor " + std::to_string(anchor));
                return;
            }
            of(resource)->anchor = anchor;
            log_request(resource, "layer-anchor s%d %u", anchor);
        },
    .set_exclusive_zone = [](wl_client*, wl_resource* resource,
                             std::int32_t zone) { log_request(resource, "layer-zone s%d %d", zone); },
    .set_margin =
        [](wl_client*, wl_resource* resource, std::int32_t top, std::int32_t right, std::int32_t bottom,
           std::int32_t left) {
            log_request(resource, "layer-margin s%d %d,%d,%d,%d", top, right, bottom, left);
        },
    .set_keyboard_interactivity =
        [](wl_client*, wl_resource* resource, std::uint32_t interactivity) {
            // On-demand interactivity, the value 2, exists from version 4 of the protocol; older
            // clients have only 0 and 1.
            const std::uint32_t most = wl_resource_get_version(resource) >= 4 ? 2 : 1;
            if (interactivity > most) {
                refuse(resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_KEYBOARD_INTERACTIVITY,
                       "keyboard interactivity " + std::to_string(interactivity));
                return;
            }
            log_request(resource, "layer-keyboard s%d %u", interactivity);
        },
    // Popups are never made here (xdg-shell offers none), so none can come.
    .get_popup = [](wl_client*, wl_resource*, wl_resource*) {},
    .ack_configure =
        [](wl_client*, wl_resource* resource, std::uint32_t serial) {
            LayerSurface& l = *of(resource);
            if (l.surface == nullptr) return;
            // With last_serial 7, an acknowledgement of 7 is taken and one of 8 refused. Before
            // the first configure, and again after an unmap, configure_sent is false and every
            // acknowledgement is refused.
            if (!l.configure_sent || serial > l.last_serial) {
                l.surface->host->post_error(
                    resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SURFACE_STATE,
                    "acknowledged serial " + std::to_string(serial) + ", which was never sent");
                return;
            }
            // From here on layer_may_commit lets a buffer through.
            l.acked = true;
            l.surface->host->log("ack s%d serial=%u", l.surface->id, serial);
        },
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
    .set_layer =
        [](wl_client*, wl_resource* resource, std::uint32_t layer) {
            if (layer > ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY) {
                refuse(resource, ZWLR_LAYER_SHELL_V1_ERROR_INVALID_LAYER, "layer " + std::to_string(layer));
                return;
            }
            of(resource)->layer = layer;
            log_request(resource, "layer-layer s%d %s", kLayerNames[layer]);
        },
};

// Runs when the resource goes, by the destroy request or with the client's connection. It clears
// the surface's pointer so that later commits do not reach a deleted object; the surface's role is
// left as it is.
void layer_destroyed(wl_resource* resource) {
    LayerSurface* l = of(resource);
    if (l->surface != nullptr) {
        l->surface->host->log("destroy layer s%d", l->surface->id);
        l->surface->layer = nullptr;
    }
    delete l;
}

const struct zwlr_layer_shell_v1_interface kLayerShell = {
    .get_layer_surface =
        [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource* surface_resource,
           wl_resource* output, std::uint32_t layer, const char* name_space) {
            Host& h = *static_cast<Host*>(wl_resource_get_user_data(resource));
            Surface& s = *surface_from(surface_resource);
            // All the checks come before anything is created, so an early return leaves neither a
            // resource nor a changed surface behind.
            if (!may_take_role(h, resource, s, "layer", s.layer != nullptr, ZWLR_LAYER_SHELL_V1_ERROR_ROLE,
                               ZWLR_LAYER_SHELL_V1_ERROR_ALREADY_CONSTRUCTED))
                return;
            // Also keeps the index into kLayerNames in range, here and in set_layer: it has names
            // for 0 to 3.
            if (layer > ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY) {
                h.post_error(resource, ZWLR_LAYER_SHELL_V1_ERROR_INVALID_LAYER,
                             "layer " + std::to_string(layer));
                return;
            }
            // The layer surface takes the version the client bound the shell at, which the
            // keyboard check reads later.
            wl_resource* r = create_resource(client, &zwlr_layer_surface_v1_interface,
                                             wl_resource_get_version(resource), id);
            if (r == nullptr) return;
            auto* l = new LayerSurface();
            l->surface = &s;
            l->resource = r;
            l->output = h.output_of(output);
            l->layer = layer;
            // From here the resource owns `l`, and layer_destroyed deletes it; the surface only
            // refers to it.
            wl_resource_set_implementation(r, &kLayerSurface, l, layer_destroyed);
            s.role = "layer";
            s.layer = l;
            // "none" is a layer without an output of its own; output_for then picks one anew each
            // time it is asked.
            const std::string on = l->output != nullptr ? "o" + std::to_string(l->output->index) : "none";
            h.log("layer s%d layer=%s output=%s namespace=%s", s.id, kLayerNames[layer], on.c_str(),
                  name_space);
            // Named an output that is already gone: it will never be shown.
            if (l->output != nullptr && l->output->removed) {
                l->closed = true;
                zwlr_layer_surface_v1_send_closed(r);
                h.log("closed s%d", s.id);
            }
            send_preferred_scale(s);
        },
    .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
};

void bind_layer_shell(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    bind_global(client, *static_cast<Host*>(data), version, id, &zwlr_layer_shell_v1_interface, &kLayerShell);
}

}  // namespace

// Returning false means that a protocol error has been posted and the pending state must not be
// applied.
bool layer_may_commit(LayerSurface& layer) {
    Surface& s = *layer.surface;
    Host& h = *s.host;
    // The client may not have read the closed event yet, so what it still commits is no offence.
    if (layer.closed) return true;
    // Both bits must be set, so the masked value is compared with the pair and not just with 0:
    // left alone gives 4, not 12.
    const bool both_wide =
        (layer.anchor & (ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT)) ==
        (ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    const bool both_high =
        (layer.anchor & (ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM)) ==
        (ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
    // A size of 0x30 passes with left and right anchored and is refused with left alone, since
    // there is then no width to stretch to.
    if ((layer.width == 0 && !both_wide) || (layer.height == 0 && !both_high)) {
        h.post_error(layer.resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SIZE,
                     "a size of 0 needs anchors on both opposite edges");
        return false;
    }
    // A commit without a new buffer is allowed before the acknowledgement: it is the one that
    // brings the first configure.
    if (s.pending.attached && s.pending.buffer != nullptr && !layer.acked) {
        h.post_error(layer.resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SURFACE_STATE,
                     "a buffer before the first configure was acknowledged");
        return false;
    }
    return true;
}

void layer_committed(LayerSurface& layer) {
    if (layer.closed) return;
    Surface& s = *layer.surface;
    // Before the first acknowledgement the buffer is null too; `acked` tells that state from an
    // unmapping and lets it go on to the configure below.
    if (s.buffer == nullptr && layer.acked) {
        // A null buffer unmaps it; it starts again from its first commit.
        layer.acked = false;
        layer.configure_sent = false;
        return;
    }
    // Sent once for each mapping: configure_sent stays true until a null buffer resets it, so
    // later commits bring no further configure.
    if (!layer.configure_sent) send_configure(layer);
}

void layer_output_removed(Host& h, Output& output) {
    for (Surface* s : h.surfaces) {
        LayerSurface* l = s->layer;
        // For a layer that named no output, output_for skips outputs marked as removed, so it
        // matches `output` only while that flag is still unset.
        if (l == nullptr || l->closed || output_for(*l, h) != &output) continue;
        // The layer is only marked and told; the object stays until the client destroys it.
        l->closed = true;
        zwlr_layer_surface_v1_send_closed(l->resource);
        h.log("closed s%d", s->id);
    }
}

void offer_layer_shell(Host& host) {
    // Clients can bind up to version 4. The host's address is handed to each bind, so the host has
    // to outlive the global.
    wl_global_create(host.display, &zwlr_layer_shell_v1_interface, 4, &host, bind_layer_shell);
}

}  // namespace host
