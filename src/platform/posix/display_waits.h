// The waits of a window on a display connection, whatever its window system: the
// short waits asleep, cut short by an end signal; the long ones watching the display
// and the end signals as they handle events.
#pragma once

#include <optional>

namespace dizirar8 {

// What the waits ask of the window they pace.
class WaitedDisplay {
public:
    virtual ~WaitedDisplay() = default;
    virtual bool is_open() const = 0;
    // Runs every pending event; 1 while the window is open, else 0.
    virtual int pump() = 0;
    // The window closed by the system (an end signal came): it counts as closed.
    virtual void close() = 0;
    // Sends the display what is queued for it.
    virtual void flush() = 0;
    // The connection to the display, to watch for what it sends.
    virtual int fd() const = 0;
    // The display may have sent something: a long wait saw it readable, or a short
    // one slept without watching it.
    virtual void may_have_sent() {}
    // A short wait slept without watching the display.
    virtual void slept() { may_have_sent(); }
    // Whether the display's library has read events already that the window has not
    // handled (while it flushed, or waited for an answer): a wait on the connection
    // would not see them.
    virtual bool has_queued() { return false; }
};

// Both waits return at the first reading at or past `deadline`, or at once once the
// window is closed. Nothing is drawn while they last: when they ran to the deadline
// they give the reading at which the window was as current as the push before them.
std::optional<double> sleep_on(WaitedDisplay& display, double deadline);
std::optional<double> pump_on(WaitedDisplay& display, double deadline);

// Waits until the display at `display_fd` or the end signals' pipe is readable, or
// until `deadline`; true when one is.
bool wait_display_or_end(int display_fd, double deadline);

}  // namespace dizirar8
