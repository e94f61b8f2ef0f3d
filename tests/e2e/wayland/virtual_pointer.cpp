// The tests' virtual pointer (see virtual_pointer.h).
#include "wayland/virtual_pointer.h"

#include <time.h>
#include <wayland-client.h>

#include <cstring>
#include <stdexcept>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace e2e {

namespace {

// Connects to a compositor as a Wayland client of its own, gathers the seat and the pointer
// manager from the registry into a short-lived Globals, and creates one virtual pointer that lasts
// until the destructor. Each input method queues an event stamped in milliseconds and then calls
// frame(), which closes the group and blocks on a roundtrip, so events take effect in the order of
// the calls.
struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    // The first seat announced wins. Version 1 is enough, as the seat is only handed on when the
    // pointer is created.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void global_remove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

VirtualPointer::VirtualPointer(const std::string& socket_path) {
    m_display = wl_display_connect(socket_path.c_str());
    if (m_display == nullptr) throw std::runtime_error("cannot connect to the compositor at " + socket_path);
    Globals globals;
    static const wl_registry_listener listener{.global = global, .global_remove = global_remove};
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &listener, &globals);
    // Globals arrive as events, so this roundtrip must dispatch them before `globals` is read.
    wl_display_roundtrip(m_display);
    // The listener holds the address of a local variable, so the registry has to go before the
    // constructor returns.
    wl_registry_destroy(registry);
    m_seat = globals.seat;
    m_manager = globals.manager;
    if (m_manager == nullptr) {
        wl_display_disconnect(m_display);
        throw std::runtime_error("the compositor at " + socket_path + " offers no virtual pointers");
    }
    // The protocol lets the seat be null, so a missing seat is no error here, unlike a missing
    // manager.
    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, m_seat);
    wl_display_roundtrip(m_display);
}

VirtualPointer::~VirtualPointer() {
    zwlr_virtual_pointer_v1_destroy(m_pointer);
    zwlr_virtual_pointer_manager_v1_destroy(m_manager);
    if (m_seat != nullptr) wl_seat_destroy(m_seat);
    wl_display_roundtrip(m_display);
    wl_display_disconnect(m_display);
}

std::uint32_t VirtualPointer::now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example 12 s and 345678901 ns give 12345. The cast wraps after about 49.7 days, which
    // protocol timestamps allow.
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void VirtualPointer::frame() {
    zwlr_virtual_pointer_v1_frame(m_pointer);
    if (wl_display_roundtrip(m_display) < 0) throw std::runtime_error("the compositor went away");
}

void VirtualPointer::move_to(int x, int y, int width, int height) {
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now_ms(), static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width),
                                            static_cast<std::uint32_t>(height));
    frame();
}

void VirtualPointer::move_by(double dx, double dy) {
    // wl_fixed_t counts in steps of 1/256, so a move by 0.5 is sent as 128.
    zwlr_virtual_pointer_v1_motion(m_pointer, now_ms(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    frame();
}

void VirtualPointer::click(std::uint32_t button) {
    zwlr_virtual_pointer_v1_button(m_pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    // Press and release get a frame each, so the compositor has handled the press before the
    // release is sent.
    frame();
    zwlr_virtual_pointer_v1_button(m_pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    frame();
}

void VirtualPointer::scroll(int steps) {
    // 15 units a notch, as wheels report them.
    zwlr_virtual_pointer_v1_axis(m_pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                 wl_fixed_from_double(15.0 * steps));
    frame();
}

}  // namespace e2e
