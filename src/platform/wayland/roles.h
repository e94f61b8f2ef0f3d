// Which kind of surface the show's views take on a compositor, from the globals it
// offers once it has answered the first round trip. Kept apart from libwayland so that
// the choice can be checked without a display.
#pragma once

#include <string>
#include <variant>

namespace dizirar8 {

enum class SurfaceRole {
    // A full-screen xdg-shell toplevel per output, with the seats' input: desktops
    // without a layer shell.
    FullscreenToplevel,
    // An overlay layer per output, over panels, docks and full-screen windows, with the
    // keyboard the show's alone.
    OverlayLayer,
    // A background layer per output on a locker's own small display, which runs the
    // show behind its lock: no window management, so nothing of the input, the cursor
    // or the single-instance rule is the show's; it ends when told or when the display
    // goes.
    HostedBackground,
};

// What a compositor offers beside wl_compositor and wl_shm, which every role needs.
struct OfferedShells {
    std::string display;       // its name, for the one line when nothing fits
    bool wm_base = false;      // xdg_wm_base
    bool layer_shell = false;  // zwlr_layer_shell_v1
};

// The role for what is offered, or in one line why the show cannot run there. A seat
// plays no part: one may still come after the first round trip, while a display that
// manages windows offers xdg-shell from the start.
std::variant<SurfaceRole, std::string> choose_role(const OfferedShells& offered);

// Whether the show under `role` is run by a host of its own (no instance lock, no
// input, no cursor of its own, a quiet end when the display goes).
inline bool hosted_role(SurfaceRole role) {
    return role == SurfaceRole::HostedBackground;
}

}  // namespace dizirar8
