// wl_compositor: surfaces with their double-buffered state, regions (kept only as
// objects: nothing here is stacked or hit), and frame callbacks.
#include <wayland-server.h>

#include <algorithm>
#include <string>

#include "host.h"

namespace host {

namespace {

// The part of `r` inside a `width` x `height` picture, or an empty Rect when nothing is left. With
// 100 x 100, {-5, 10, 20, 5} runs from x 0 to 15 and becomes {0, 10, 15, 5}.
Rect clipped(Rect r, int width, int height) {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.width), y1 = std::min(height, r.y + r.height);
    return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The cast is unchecked, so `resource` must be a surface or one of its frame callbacks. Null comes
// back for a callback that surface_destroyed has cut loose.
Surface* of(wl_resource* resource) {
    return static_cast<Surface*>(wl_resource_get_user_data(resource));
}

// Destroy handler of a frame callback. A callback sits in `pending.frames` until the commit and in
// `frames` after it, so both are searched; an entry left behind would point at a freed resource.
void forget_callback(wl_resource* callback) {
    Surface* s = of(callback);
    if (s == nullptr) return;
    std::erase(s->pending.frames, callback);
    std::erase(s->frames, callback);
}

// The damage of this commit in the buffer's pixels.
std::vector<Rect> damage_in_buffer(const Surface& s, const Surface::Pending& p, const Buffer& b) {
    std::vector<Rect> rects;
    // Scaled by a viewport, surface and buffer pixels no longer match: all of it.
    const bool scaled = s.viewport != nullptr && s.viewport->destination_width > 0;
    for (const Rect& r : p.surface_damage) {
        // One surface rectangle is enough to take the whole buffer. A scaled commit that carries
        // only buffer damage skips this loop and keeps its exact rectangles.
        if (scaled) return {Rect{0, 0, b.width, b.height}};
        // Surface units become buffer pixels through the buffer scale: at scale 2, {10, 20, 30,
        // 40} is {20, 40, 60, 80}.
        rects.push_back(Rect{r.x * s.scale, r.y * s.scale, r.width * s.scale, r.height * s.scale});
    }
    rects.insert(rects.end(), p.buffer_damage.begin(), p.buffer_damage.end());
    std::vector<Rect> inside;
    for (const Rect& r : rects) {
        // Clients may send damage reaching past the buffer. copy_damage indexes rows with these
        // rectangles unchecked, so they have to be cut here. Testing the width alone is enough, as
        // clipped returns either two positive sides or an empty Rect.
        const Rect c = clipped(r, b.width, b.height);
        if (c.width > 0) inside.push_back(c);
    }
    return inside;
}

// Brings the surface's own picture up to date from client memory, reading only `rects`; other
// pixels keep what earlier commits put there. `rects` is changed too when the size differs, so
// that the log line tells what was really read. The rectangles must already lie inside the buffer.
void copy_damage(Surface& s, const Buffer& b, std::vector<Rect>& rects) {
    if (s.picture_width != b.width || s.picture_height != b.height) {
        // A new size is a new picture, read whole.
        s.picture.assign(std::size_t(b.width) * b.height, 0);
        s.picture_width = b.width;
        s.picture_height = b.height;
        rects = {Rect{0, 0, b.width, b.height}};
    }
    for (const Rect& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::uint32_t* from = b.row(y) + r.x;
            // The picture is packed without padding, so with a width of 100 the pixel (20, 3) is
            // at 320. The buffer's rows are found through row() instead.
            std::copy(from, from + r.width, s.picture.begin() + std::ptrdiff_t(y) * b.width + r.x);
        }
    }
}

// The damage part of the commit line: count, bounding box, then each rectangle. {0,0,10,10} and
// {20,5,10,10} give "damage=2 box=0,0,30,15 rects=0,0,10,10+20,5,10,10".
std::string describe(const std::vector<Rect>& rects) {
    if (rects.empty()) return "damage=0";
    Rect box = rects.front();
    for (const Rect& r : rects) {
        // The far edges are taken before box.x and box.y move, since they are computed from the
        // old corner and size.
        const int x1 = std::max(box.x + box.width, r.x + r.width),
                  y1 = std::max(box.y + box.height, r.y + r.height);
        box.x = std::min(box.x, r.x);
        box.y = std::min(box.y, r.y);
        box.width = x1 - box.x;
        box.height = y1 - box.y;
    }
    const auto text = [](const Rect& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height);
    };
    std::string out = "damage=" + std::to_string(rects.size()) + " box=" + text(box) + " rects=";
    for (std::size_t i = 0; i < rects.size(); ++i) out += (i == 0 ? "" : "+") + text(rects[i]);
    return out;
}

// Applies the pending state in one go: scale, buffer, copied pixels, log line, frame callbacks,
// and last the role's own handling. The role is asked first, and a refusal returns with the
// pending state still unapplied.
void surface_commit(wl_client*, wl_resource* resource) {
    Surface& s = *of(resource);
    Host& h = *s.host;
    if (s.layer != nullptr && !layer_may_commit(*s.layer)) return;
    if (s.xdg != nullptr && !xdg_may_commit(*s.xdg)) return;
    Surface::Pending pending = std::move(s.pending);
    // Moving leaves plain members such as `attached` as they were, so without this reset the next
    // commit would attach the same buffer again.
    s.pending = {};
    // Must come before damage_in_buffer, which multiplies by s.scale: the damage of this commit is
    // in the units of its new scale.
    if (pending.scale) s.scale = *pending.scale;
    // Keeps the old buffer alive and known until it can be compared with the new one and released.
    const std::shared_ptr<Buffer> previous = s.buffer;
    // Without an attach the current buffer stays, and the damage of this commit is read from it
    // again.
    if (pending.attached) {
        // A buffer destroyed between attach and commit attaches nothing.
        s.buffer =
            pending.buffer != nullptr && pending.buffer->resource != nullptr ? pending.buffer : nullptr;
        if (s.buffer != nullptr) {
            s.buffer->held = true;
            s.ever_attached = true;
        }
    }
    std::string line = "commit s" + std::to_string(s.id);
    if (s.buffer == nullptr) {
        // "null" is an attach that left no buffer, "none" a commit without an attach on a surface
        // that has none.
        line += pending.attached ? " buffer=null" : " buffer=none";
    } else {
        const Buffer& b = *s.buffer;
        std::vector<Rect> rects = damage_in_buffer(s, pending, b);
        // The pixels lie in a file shared with the client, which can shrink it at any time;
        // touching pages past its end raises SIGBUS. So the copy runs inside read_client_memory,
        // and a failure becomes a protocol error for the client.
        if (!read_client_memory(*b.memory, [&] { copy_damage(s, b, rects); })) {
            h.post_error(b.resource, WL_SHM_ERROR_INVALID_FD, "the file behind the buffer's pool shrank");
            return;
        }
        line += " buffer=b" + std::to_string(b.id) + " " + std::to_string(b.width) + "x" +
                std::to_string(b.height) + " scale=" + std::to_string(s.scale);
        if (s.viewport != nullptr && s.viewport->destination_width > 0) {
            line += " destination=" + std::to_string(s.viewport->destination_width) + "x" +
                    std::to_string(s.viewport->destination_height);
        }
        line += " " + describe(rects);
    }
    if (!pending.frames.empty()) {
        s.frames.insert(s.frames.end(), pending.frames.begin(), pending.frames.end());
        // Counts all callbacks still waiting, not just the new ones: one left from an earlier
        // commit and one from this make frames=2.
        line += " frames=" + std::to_string(s.frames.size());
    }
    h.log("%s", line.c_str());
    // Attaching the same buffer again is no replacement: it is still in use and must not be
    // released as the previous one.
    if (previous != nullptr && previous != s.buffer) h.release(previous);
    // Copied out already (into the picture, as the damage came): the client may have it back.
    if (h.copy_buffers && s.buffer != nullptr) h.release(s.buffer);
    if (!s.frames.empty()) h.frames_committed();
    // The role handlers come last so that they find the new buffer, picture and scale in place.
    if (s.layer != nullptr) layer_committed(*s.layer);
    if (s.xdg != nullptr) xdg_committed(*s.xdg);
}

// Destroy handler of a surface, run for the client's destroy request and also when the client
// disconnects. It unhooks everything that points at the Surface before freeing it.
void surface_destroyed(wl_resource* resource) {
    Surface* s = of(resource);
    Host& h = *s->host;
    h.log("destroy s%d", s->id);
    h.release(s->buffer);
    for (auto* list : {&s->pending.frames, &s->frames}) {
        for (wl_resource* callback : std::vector<wl_resource*>(*list)) {
            // Clearing the user data first makes forget_callback return at once, so it does not
            // touch the lists while they are being walked.
            wl_resource_set_user_data(callback, nullptr);
            wl_resource_destroy(callback);
        }
    }
    // These objects can outlive the surface, and on a disconnect either may go first. Their links
    // are cleared so that they find null instead of freed memory.
    if (s->layer != nullptr) s->layer->surface = nullptr;
    if (s->xdg != nullptr) s->xdg->surface = nullptr;
    if (s->viewport != nullptr) s->viewport->surface = nullptr;
    if (s->fractional != nullptr) wl_resource_set_user_data(s->fractional, nullptr);
    std::erase(h.surfaces, s);
    delete s;
}

// Only destroys the resource; the cleanup belongs in its destroy handler, which libwayland also
// calls when a client goes without asking.
void destroy_request(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// Attach, damage, frame and scale requests only fill `pending`, and surface_commit makes them
// current. The null `offset` entry cannot be called while the global is offered at version 4;
// raising that to 5 needs a handler here.
const struct wl_surface_interface kSurface = {
    .destroy = destroy_request,
    .attach =
        [](wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t x, std::int32_t y) {
            Surface& s = *of(resource);
            // Where a layer or a full-screen toplevel goes is the display's: no offset moves it.
            (void)x;
            (void)y;
            // Set for a null buffer too: this flag is what tells detaching the buffer from not
            // attaching at all.
            s.pending.attached = true;
            s.pending.buffer = buffer != nullptr ? buffer_from(buffer) : nullptr;
        },
    .damage =
        [](wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y, std::int32_t width,
           std::int32_t height) {
            of(resource)->pending.surface_damage.push_back(Rect{x, y, width, height});
        },
    .frame =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
            Surface& s = *of(resource);
            wl_resource* callback = create_resource(client, &wl_callback_interface, 1, id);
            if (callback == nullptr) return;
            // wl_callback has no requests, hence no implementation, but the destroy handler is
            // needed to take the callback out of the surface's lists.
            wl_resource_set_implementation(callback, nullptr, &s, forget_callback);
            s.pending.frames.push_back(callback);
            s.host->log("frame s%d", s.id);
        },
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit = surface_commit,
    .set_buffer_transform =
        [](wl_client*, wl_resource* resource, std::int32_t transform) {
            if (transform < WL_OUTPUT_TRANSFORM_NORMAL || transform > WL_OUTPUT_TRANSFORM_FLIPPED_270) {
                of(resource)->host->post_error(resource, WL_SURFACE_ERROR_INVALID_TRANSFORM,
                                               "buffer transform " + std::to_string(transform));
            }
        },
    .set_buffer_scale =
        [](wl_client*, wl_resource* resource, std::int32_t scale) {
            if (scale < 1) {
                of(resource)->host->post_error(resource, WL_SURFACE_ERROR_INVALID_SCALE,
                                               "buffer scale " + std::to_string(scale));
                // A bad scale must not reach `pending`: damage is multiplied by it, and 0 would
                // make every rectangle empty.
                return;
            }
            of(resource)->pending.scale = scale;
        },
    .damage_buffer =
        [](wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y, std::int32_t width,
           std::int32_t height) {
            of(resource)->pending.buffer_damage.push_back(Rect{x, y, width, height});
        },
    .offset = nullptr,
};

const struct wl_region_interface kRegion = {
    .destroy = destroy_request,
    .add = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .subtract = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
};

const struct wl_compositor_interface kCompositor = {
    .create_surface =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
            Host& h = *static_cast<Host*>(wl_resource_get_user_data(resource));
            wl_resource* r =
                create_resource(client, &wl_surface_interface, wl_resource_get_version(resource), id);
            if (r == nullptr) return;
            // Made only once the resource exists, so a failed creation leaves nothing to free.
            // From here on the resource's lifetime governs it: surface_destroyed deletes it.
            auto* s = new Surface();
            s->host = &h;
            s->id = h.next_surface++;
            s->resource = r;
            wl_resource_set_implementation(r, &kSurface, s, surface_destroyed);
            h.surfaces.push_back(s);
            h.log("surface s%d", s->id);
        },
    .create_region =
        [](wl_client* client, wl_resource* resource, std::uint32_t id) {
            wl_resource* r =
                create_resource(client, &wl_region_interface, wl_resource_get_version(resource), id);
            if (r == nullptr) return;
            wl_resource_set_implementation(r, &kRegion, nullptr, nullptr);
        },
};

void bind_compositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    bind_global(client, *static_cast<Host*>(data), version, id, &wl_compositor_interface, &kCompositor);
}

}  // namespace

Surface* surface_from(wl_resource* surface_resource) {
    return of(surface_resource);
}

void log_bind(Host& host, wl_client* client, const char* interface, std::uint32_t version) {
    pid_t pid = 0;
    wl_client_get_credentials(client, &pid, nullptr, nullptr);
    host.log("bind %s %u pid=%d", interface, version, int(pid));
}

// Checks the rules for giving a surface a role, posting the caller's own error code on `resource`
// when one is broken. A surface may get the same role again if `taken` is false, but never a
// different one.
bool may_take_role(Host& host, wl_resource* resource, const Surface& surface, const std::string& role,
                   bool taken, std::uint32_t role_error, std::uint32_t buffer_error) {
    const std::string name = "surface s" + std::to_string(surface.id);
    if ((!surface.role.empty() && surface.role != role) || taken) {
        host.post_error(resource, role_error, name + " already has a role");
        return false;
    }
    // `ever_attached` stays set after the buffer is detached, so a surface that once had content
    // is refused. A pending attach of null does not count.
    if (surface.ever_attached || (surface.pending.attached && surface.pending.buffer != nullptr)) {
        host.post_error(resource, buffer_error, name + " has had a buffer");
        return false;
    }
    return true;
}

wl_resource* create_resource(wl_client* client, const wl_interface* interface, int version,
                             std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, interface, version, id);
    if (r == nullptr) wl_client_post_no_memory(client);
    return r;
}

// Shared by the globals' bind handlers: the new resource carries the Host as user data, which its
// requests cast back. Returns null when memory ran out, with the client already told and no bind
// logged.
wl_resource* bind_global(wl_client* client, Host& host, std::uint32_t version, std::uint32_t id,
                         const wl_interface* interface, const void* implementation) {
    wl_resource* r = create_resource(client, interface, int(version), id);
    if (r == nullptr) return nullptr;
    wl_resource_set_implementation(r, implementation, &host, nullptr);
    log_bind(host, client, interface->name, version);
    return r;
}

void offer_compositor(Host& host) {
    // Version 4: damage in buffer pixels; offsets (5) are not needed by the layer shell.
    wl_global_create(host.display, &wl_compositor_interface, 4, &host, bind_compositor);
}

}  // namespace host
