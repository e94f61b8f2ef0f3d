// A window of the tests' own for the show to cover: a full-screen xdg-shell toplevel
// (app_id "e2e-fullscreen") in one colour that no show draws, 0x123456, at whatever
// size the compositor configures. It runs until it is killed or the compositor goes.
// With --inhibit-idle it holds a zwp_idle_inhibitor_v1 on its surface, as a video
// player does, and says "inhibiting" on standard output once its first buffer is up.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Binds the globals it needs from the registry, gives one surface a full-screen toplevel role and
// then lives in the dispatch loop in main. The configure callbacks draw nothing: they leave size
// and serial in the shared Client, and the loop acts on them after the dispatch returns. Each pass
// then acknowledges the serial, attaches a freshly filled shared-memory buffer and commits. The
// first commit must carry no buffer, since xdg-shell allows one only after a configure has been
// acknowledged.
constexpr std::uint32_t kColour = 0xff123456;

// Handed to the listeners as their data pointer. The globals stay null until the registry
// announces them, which main checks before using them.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    zwp_idle_inhibit_manager_v1* inhibit_manager = nullptr;
    wl_surface* surface = nullptr;
    int width = 0, height = 0;
    std::uint32_t serial = 0;
    bool configured = false;
};

// Everything is bound at version 1, so the compositor sends no events that later versions of these
// interfaces added.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        c->inhibit_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}

// A compositor may treat a client that leaves pings unanswered as hung.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

// Closes a configure sequence: the toplevel's size has arrived just before. If several sequences
// come in one dispatch, only the last serial is kept, and acknowledging it covers the earlier
// ones.
void surface_configure(void* data, xdg_surface*, std::uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    c->serial = serial;
    c->configured = true;
}
// Zero in either dimension means that the client may choose it; coloured_buffer then falls back to
// its own.
void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    auto* c = static_cast<Client*>(data);
    c->width = width;
    c->height = height;
}
void toplevel_close(void*, xdg_toplevel*) {}
// This event and the next belong to later xdg-shell versions than the one bound; they only fill
// the listener's slots.
void configure_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void wm_capabilities(void*, xdg_toplevel*, wl_array*) {}

// A buffer of the size asked for (or 640x480 when the size is ours), in the colour.
wl_buffer* coloured_buffer(const Client& c) {
    const int width = c.width > 0 ? c.width : 640, height = c.height > 0 ? c.height : 480;
    // Four bytes a pixel without padding: 1920x1080 gives a stride of 7680 and 8294400 bytes.
    const int stride = width * 4, bytes = stride * height;
    const int fd = memfd_create("e2e-fullscreen", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0) return nullptr;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(memory);
    for (int i = 0; i < width * height; ++i) pixels[i] = kColour;
    munmap(memory, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, bytes);
    // XRGB8888 ignores the top byte, so the 0xff in kColour has no effect on the picture.
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor for
    // sending, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    const bool inhibit = argc == 2 && std::strcmp(argv[1], "--inhibit-idle") == 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "e2e-fullscreen: no compositor\n");
        return 1;
    }
    Client c;
    static const wl_registry_listener registry_listener{.global = global, .global_remove = global_remove};
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, &c);
    // Waits until the registry's initial announcements have been handled; before that the pointers
    // checked below would still be null.
    wl_display_roundtrip(display);
    if (c.compositor == nullptr || c.shm == nullptr || c.wm_base == nullptr ||
        (inhibit && c.inhibit_manager == nullptr)) {
        std::fprintf(stderr, "e2e-fullscreen: the compositor lacks a global\n");
        return 1;
    }
    static const xdg_wm_base_listener base_listener{.ping = ping};
    xdg_wm_base_add_listener(c.wm_base, &base_listener, &c);
    c.surface = wl_compositor_create_surface(c.compositor);
    xdg_surface* xdg = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
    static const xdg_surface_listener surface_listener{.configure = surface_configure};
    xdg_surface_add_listener(xdg, &surface_listener, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    static const xdg_toplevel_listener toplevel_listener{.configure = toplevel_configure,
                                                         .close = toplevel_close,
                                                         .configure_bounds = configure_bounds,
                                                         .wm_capabilities = wm_capabilities};
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &c);
    xdg_toplevel_set_app_id(toplevel, "e2e-fullscreen");
    xdg_toplevel_set_title(toplevel, "e2e-fullscreen");
    // A null output leaves the choice to the compositor.
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // This empty commit is what asks for the first configure.
    wl_surface_commit(c.surface);
    // Blocks until events arrive; a negative result means the connection is lost, which ends the
    // program with status 0.
    while (wl_display_dispatch(display) >= 0) {
        // Other events, such as a ping, also wake the loop and need no new buffer.
        if (!c.configured) continue;
        c.configured = false;
        xdg_surface_ack_configure(xdg, c.serial);
        // A new buffer for every configure; the old ones are left to the compositor.
        if (wl_buffer* buffer = coloured_buffer(c)) {
            wl_surface_attach(c.surface, buffer, 0, 0);
            // Damage beyond the buffer is clipped, so this covers any size.
            wl_surface_damage(c.surface, 0, 0, INT32_MAX, INT32_MAX);
        }
        wl_surface_commit(c.surface);
        if (inhibit && c.inhibit_manager != nullptr) {
            zwp_idle_inhibit_manager_v1_create_inhibitor(c.inhibit_manager, c.surface);
            // Doubles as the mark that the inhibitor exists, so later configures create no second
            // one.
            c.inhibit_manager = nullptr;
            // The compositor has handled the commit and the inhibitor request once this returns,
            // so the line printed next is true for whoever reads it.
            wl_display_roundtrip(display);
            std::puts("inhibiting");
            // Standard output is fully buffered on a pipe, where the line would otherwise stay
            // unseen while the loop runs.
            std::fflush(stdout);
        }
    }
    return 0;
}
