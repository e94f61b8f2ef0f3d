// The wait of a pumping wait on a display connection.
#include "platform/posix/display_waits.h"

#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"

namespace dizirar8 {

bool wait_display_or_end(int display_fd, double deadline) {
    const int fds[] = {display_fd, EndSignals::fd()};
    return wait_readable(fds, fds[1] >= 0 ? 2 : 1, deadline);
}

}  // namespace dizirar8
