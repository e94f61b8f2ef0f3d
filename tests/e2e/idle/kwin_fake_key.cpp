// A key pressed and released on KWin through org_kde_kwin_fake_input, which KWin
// grants to any client when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1; says
// "typed" once KWin has the key. KWin 5.27 has no virtual keyboard for wtype.
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fake-input-client-protocol.h"

namespace {

constexpr std::uint32_t k_key_a = 30;  // evdev's KEY_A

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "kwin_fake_key: no compositor\n");
        return 1;
    }
    org_kde_kwin_fake_input* input = nullptr;
    static const wl_registry_listener listener{.global = global, .global_remove = global_remove};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, &input);
    wl_display_roundtrip(display);
    if (input == nullptr) {
        std::fprintf(stderr, "kwin_fake_key: no org_kde_kwin_fake_input version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "dizirar8 tests", "a key for the idle tests");
    org_kde_kwin_fake_input_keyboard_key(input, k_key_a, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(input, k_key_a, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "kwin_fake_key: the compositor refused the key\n");
        return 1;
    }
    std::puts("typed");
    wl_display_disconnect(display);
    return 0;
}
