// The show on Wayland, through libwayland-client and xdg-shell, drawn by the presenter
// into wl_shm buffers. What this backend implements:
//  - multi-monitor: a full-screen toplevel on every output, the canvas on the first
//    and the background colour on the others, following outputs as they come and go;
//  - hosted: no (a compositor hands no surfaces over);
//  - scale: the outputs' integer scale, the buffers in device pixels;
//  - cursor: no cursor over the show's surfaces while it is hidden;
//  - input: every seat's keys, buttons and pointer motion, the compositor closing a
//    toplevel.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "surface/screen.h"

namespace dizirar8 {

// The show's toplevels on $WAYLAND_DISPLAY; why not in one line.
std::variant<std::unique_ptr<ScreenWindow>, std::string> open_wayland_window();

}  // namespace dizirar8
