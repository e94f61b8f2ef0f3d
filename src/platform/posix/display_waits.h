// The wait of a pumping wait on a display connection, whatever its window system: until
// the display or the end signals' pipe has something to read.
#pragma once

namespace dizirar8 {

// Waits until the display at `display_fd` or the end signals' pipe is readable, or
// until `deadline`; true when one is.
bool wait_display_or_end(int display_fd, double deadline);

}  // namespace dizirar8
