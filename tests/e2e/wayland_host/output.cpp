// wl_output: each output's place, mode at 60 Hz and whole scale, described once to each
// client that binds it.
#include <wayland-server.h>

#include <algorithm>
#include <string>

#include "host.h"

namespace host {

namespace {

// Runs both when the client releases the output and when it disconnects, so o->resources holds no
// resource that has been freed.
void output_destroyed(wl_resource* resource) {
    auto* o = static_cast<Output*>(wl_resource_get_user_data(resource));
    std::erase(o->resources, resource);
}

const struct wl_output_interface kOutput = {
    .release = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
};

// Sends the whole description at once and closes it with "done", which tells the client that the
// set is complete. Events newer than the version the client bound are left out: version 1 gets
// geometry and mode only.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* o = static_cast<Output*>(data);
    wl_resource* r = create_resource(client, &wl_output_interface, int(version), id);
    if (r == nullptr) return;
    wl_resource_set_implementation(r, &kOutput, o, output_destroyed);
    o->resources.push_back(r);
    const std::string model = "test-" + std::to_string(o->index);
    // About 96 dots per inch.
    wl_output_send_geometry(r, o->x, 0, o->width * 254 / 960, o->height * 254 / 960,
                            WL_OUTPUT_SUBPIXEL_UNKNOWN, "dizirar8", model.c_str(),
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The mode is in the output's own pixels, not logical ones, and the rate is in thousandths of
    // a hertz.
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, o->width, o->height, 60000);
    // wl_output can only carry an integer scale; the exact fraction goes out through
    // send_preferred_scale.
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(r, o->whole_scale());
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        const std::string name = "TEST-" + std::to_string(o->index);
        wl_output_send_name(r, name.c_str());
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
    log_bind(*o->host, client, ("wl_output o" + std::to_string(o->index)).c_str(), version);
}

}  // namespace

// Version 4 is the one that added the name event, so a client that binds it gets every event
// bind_output can send.
void offer_output(Host& host, Output& output) {
    output.global = wl_global_create(host.display, &wl_output_interface, 4, &output, bind_output);
}

}  // namespace host
