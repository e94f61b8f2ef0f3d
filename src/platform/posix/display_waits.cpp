// The waits of a window on a display connection.
#include "platform/posix/display_waits.h"

#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"

namespace dizirar8 {

std::optional<double> sleep_on(WaitedDisplay& display, double deadline) {
    if (!display.is_open()) return std::nullopt;
    if (!sleep_until_monotonic(deadline, EndSignals::received)) {
        display.close();
        return std::nullopt;
    }
    display.slept();
    return monotonic_now();
}

std::optional<double> pump_on(WaitedDisplay& display, double deadline) {
    for (;;) {
        if (display.pump() == 0) return std::nullopt;
        const double now = monotonic_now();
        if (now >= deadline) return now;
        display.flush();
        if (display.has_queued()) continue;
        if (wait_display_or_end(display.fd(), deadline)) display.may_have_sent();
    }
}

bool wait_display_or_end(int display_fd, double deadline) {
    const int fds[] = {display_fd, EndSignals::fd()};
    return wait_readable(fds, fds[1] >= 0 ? 2 : 1, deadline);
}

}  // namespace dizirar8
