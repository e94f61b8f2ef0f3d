// The show on Wayland, through libwayland-client with the layer shell or xdg-shell,
// drawn by the presenter into wl_shm buffers. What this backend implements:
//  - multi-monitor: a surface on every output (an overlay layer where the compositor
//    has a layer shell, else a full-screen toplevel), the canvas on the first and the
//    background colour on the others, following outputs as they come and go;
//  - hosted: a locker's own display (a layer shell but no xdg-shell): background
//    layers, no input, no cursor, no instance lock, a quiet end when the display goes;
//  - scale: the outputs' integer scale, the buffers in device pixels; an output's
//    fractional scale where the compositor tells it (wp_fractional_scale_v1, with
//    wp_viewporter), the canvas's buffer then at the output's true size;
//  - pacing: each surface committed at the compositor's frame callbacks, at least 4
//    times a second while changes wait; a background-only output in a few pixels of
//    its colour stretched over it where wp_viewporter is offered;
//  - memory: the canvas drawn in the buffer the compositor let go of, a second one
//    only while it is late to;
//  - cursor: no cursor over the show's surfaces while it is hidden;
//  - input: every seat's keys, buttons and pointer motion, the compositor closing a
//    toplevel (a closed layer counts as its output gone).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/backend.h"

namespace dizirar8 {

// The show's surfaces on $WAYLAND_DISPLAY, and whether a host runs the show there,
// which then takes no instance lock; why not in one line.
struct WaylandScreen {
    std::unique_ptr<Backend> window;
    bool hosted = false;
};
std::variant<WaylandScreen, std::string> open_wayland_window();

}  // namespace dizirar8
