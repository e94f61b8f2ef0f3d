// The window the show asks the platform for: its design, its life (load, place,
// scale, show, unload), its events and the hooks the show's waits are built on.
// The screens (X11, Wayland) and the virtual host for tests and tools implement it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/colour.h"
#include "platform/surface.h"

namespace dizirar8 {

// The window's input handlers. They run only inside PumpEvents and the pumping waits.
class EventHandlers {
public:
    virtual ~EventHandlers() = default;
    virtual void KeyDown(std::int16_t KeyCode, std::int16_t Shift) = 0;
    virtual void MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) = 0;
    virtual void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) = 0;
};

// A text label on the window, placed in twips (15 to a logical unit) from the canvas's
// top-left corner by its own top-left corner.
struct Label {
    std::string_view text;
    Rgb color = 0;
    int left_twips = 0, top_twips = 0;
};

// The labels' font: a family name as the system's font matching understands it, and
// its size in logical pixels (points at 96 dots per inch).
struct LabelFont {
    std::string_view family;
    double pixels = 13.0;
    bool bold = false;
};

// How the window looks apart from what the show draws: its caption, the identity a
// desktop knows it by, and its labels, drawn in order (the last on top).
struct WindowDesign {
    std::string_view caption;
    std::string_view class_name;  // what the desktop groups and matches the window by
    std::span<const Label> labels;
    LabelFont label_font;
};

// Which wait is about to start: a screen pushes its picture, the recorder notes it.
enum class Wait { TimeOut, WaitABit, Pause };

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Creates the window, hidden; the Load handler may unload it again at once.
    virtual void load(EventHandlers& handlers, const WindowDesign& design) = 0;
    // Outer bounds in twips while not maximized. A window over the whole screen keeps
    // none: only a recording notes them.
    virtual void set_bounds(int /*top*/, int /*left*/, int /*width*/, int /*height*/) {}
    // The logical corners of the client area: top-left (x1, y1), bottom-right (x2, y2).
    virtual void Scale(float x1, float y1, float x2, float y2) = 0;
    virtual void Show() = 0;
    virtual void Unload() = 0;
    virtual bool is_open() const = 0;
    virtual Surface& surface() = 0;

    // 0 hides the cursor, any other value shows it again.
    virtual void ShowCursor(std::int32_t show) = 0;
    // Runs every pending event with the handlers; 1 while the window is open, else 0.
    virtual int PumpEvents() = 0;

    // What the waits are built on, with the clock of the run-time services: a sleep
    // that handles no events and a wait that handles them as they come. Both return at
    // the first reading at or past `deadline`, or at once once the window is closed.
    virtual void wait_starts(Wait which) = 0;
    virtual void sleep_until(double deadline) = 0;
    virtual void pump_until(double deadline) = 0;
};

}  // namespace dizirar8
