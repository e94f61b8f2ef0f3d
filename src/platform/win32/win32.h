// The show on Windows, through Win32 and GDI, drawn by the Cairo painter into a
// 32-bit DIB section. What this backend implements:
//  - full screen: one borderless topmost tool window (not in the task bar) over the
//    virtual screen, the canvas fitted on the primary monitor, the background on the
//    others (several monitors, EnumDisplayMonitors);
//  - preview: a child window filling a window another program hands over (the screen
//    saver settings' little monitor), following its size, ending when it goes;
//  - DPI: per-monitor aware, so the picture has the monitor's device pixels;
//  - cursor: the system's display counter (ShowCursor), full screen only;
//  - input: WM_KEYDOWN and WM_SYSKEYDOWN, every mouse button, WM_MOUSEMOVE; the system
//    closing the window (WM_CLOSE, WM_ENDSESSION, another program made active);
//  - the keyboard taken back while the show is still the active saver (WM_KILLFOCUS,
//    and a look at each long wait);
//  - waits: a high-resolution waitable timer for the short ones, woken early by how
//    late it has lately been (wake_lead.h), messages watched for the long ones, with
//    the system timer at 1 ms for the run;
//  - one show per session: a named mutex in the session's namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/backend.h"
#include "platform/services.h"

namespace dizirar8 {

struct Win32Show {
    std::unique_ptr<Backend> window;
    std::unique_ptr<Services> services;
};

// The show's own full-screen window; why not in one line.
std::variant<Win32Show, std::string> open_full_screen();
// The show in a child of the window whose handle's value is `parent`; why not in one
// line (the handle is no window).
std::variant<Win32Show, std::string> open_preview(std::uint64_t parent);

// The system timer at 1 ms while it lives, so that the short waits end on time.
class FineTimer {
public:
    FineTimer();
    ~FineTimer();
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
    bool m_set = false;
};

}  // namespace dizirar8
