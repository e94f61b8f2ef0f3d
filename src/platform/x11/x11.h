// The show on X11, straight on XCB, drawn by the presenter into a picture in shared
// memory (or sent with each put where the server has none). What this backend
// implements:
//  - multi-monitor: one borderless window over every monitor (Xinerama), the canvas on
//    the primary one and the background beside it, following monitors and resolution;
//  - hosted: a window a screen-saver framework or a preview pane hands over (or the
//    root window), followed in size, its owner's input and cursor left alone;
//  - scale: none, the picture has the server's pixels;
//  - colours: TrueColor of 24 bits in shared memory as drawn, or of 15, 16 and 30 bits
//    converted row by row as each put sends them; palettes are refused;
//  - cursor: a blank cursor on the show's own window;
//  - input: key presses, buttons (the wheel ends nothing), pointer motion, the window
//    manager closing the window, the handed-over window destroyed; the show's own
//    window holds the keyboard while it is mapped, so that no other client's focus
//    takes its keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/backend.h"

namespace dizirar8 {

// The show's own window on $DISPLAY; why not in one line.
std::variant<std::unique_ptr<Backend>, std::string> open_x11_window();
// The show in `window` on $DISPLAY, the root window when 0; why not in one line.
std::variant<std::unique_ptr<Backend>, std::string> open_hosted_x11_window(std::uint32_t window);

}  // namespace dizirar8
