// The waits of the screens that show the presenter's picture.
#include "surface/cairo/pixel_screen.h"

#include "surface/system/end_signals.h"
#include "surface/system/monotonic.h"

namespace dizirar8 {

void PixelScreen::wait_starts(Wait) {
    push();
}

void PixelScreen::sleep_until(double deadline) {
    if (!is_open()) return;
    if (!sleep_until_monotonic(deadline, EndSignals::received)) {
        close();
        return;
    }
    display_may_have_sent();
    // Nothing was drawn while asleep: the screen is as current as the push before the
    // wait left it, and the drawing after it need not be pushed at once.
    m_presenter.pushed(monotonic_now());
}

void PixelScreen::pump_until(double deadline) {
    for (;;) {
        if (PumpEvents() == 0) return;
        const double now = monotonic_now();
        if (now >= deadline) {
            m_presenter.pushed(now);  // as after the sleep above
            return;
        }
        flush_display();
        if (display_has_queued()) continue;
        const int fds[] = {display_fd(), EndSignals::fd()};
        if (wait_readable(fds, fds[1] >= 0 ? 2 : 1, deadline)) display_may_have_sent();
    }
}

}  // namespace dizirar8
