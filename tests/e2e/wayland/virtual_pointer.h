// A pointer device of the test's own on a compositor's seat, through wlroots'
// virtual-pointer protocol, kept for as long as the object lives: a headless seat
// has no pointer until a client offers one, and takes it away when that client goes.
// Every call waits until the compositor has handled what it sent.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace e2e {

class VirtualPointer {
public:
    // Connects to the compositor listening at `socket_path`; throws when it cannot, or
    // when the compositor has no virtual pointers.
    explicit VirtualPointer(const std::string& socket_path);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // To (x, y) of a layout `width` x `height` across, in the compositor's global space.
    void move_to(int x, int y, int width, int height);
    // By (dx, dy) in the compositor's global space.
    void move_by(double dx, double dy);
    // Presses and releases `button`, an evdev code (BTN_LEFT, ...).
    void click(std::uint32_t button);
    // Turns the wheel by `steps` notches, down for positive ones.
    void scroll(int steps);

private:
    static std::uint32_t now_ms();
    // Ends the group of events and waits for the compositor's answer.
    void frame();

    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_manager = nullptr;
    zwlr_virtual_pointer_v1* m_pointer = nullptr;
};

}  // namespace e2e
