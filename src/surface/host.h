// The show window's system side: the window itself, its events and the run-time
// services (random numbers, clock, event pump, waiting, single instance, the end of
// the program). The screen and the virtual host for tests and tools implement it.
#pragma once

#include <cstdint>

#include "surface/surface.h"

namespace dizirar8 {

// The window's input handlers. They run only inside PumpEvents and the pumping waits.
class EventHandlers {
public:
    virtual ~EventHandlers() = default;
    virtual void KeyDown(std::int16_t KeyCode, std::int16_t Shift) = 0;
    virtual void MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) = 0;
    virtual void MouseMove(std::int16_t Button, std::int16_t Shift, float X, float Y) = 0;
};

// Which wait is about to start; the screen pushes its picture, the recorder notes it.
enum class Wait { TimeOut, WaitABit, Pause };

// Thrown by EndProgram so that nothing of the show runs after it; main() turns it
// into exit status 0.
struct EndOfShow {};

class Host {
public:
    virtual ~Host() = default;

    // The window. `load` creates it hidden; the Load handler may unload it again.
    virtual void load(EventHandlers& handlers) = 0;
    // Outer bounds in twips while not maximized.
    virtual void set_bounds(int top, int left, int width, int height) = 0;
    // The logical corners of the client area: top-left (x1, y1), bottom-right (x2, y2).
    virtual void Scale(float x1, float y1, float x2, float y2) = 0;
    virtual void Show() = 0;
    virtual void Unload() = 0;
    virtual bool is_open() const = 0;
    virtual Surface& surface() = 0;

    // 0 hides the cursor, any other value shows it again.
    virtual void ShowCursor(std::int32_t show) = 0;

    virtual float NextRandom() = 0;
    virtual void SeedRandom() = 0;
    // Seconds since local midnight.
    virtual float ClockSeconds() = 0;
    // Runs every pending event with the handlers; 1 while the window is open, else 0.
    virtual int PumpEvents() = 0;
    virtual bool PreviousInstanceRunning() = 0;
    // Ends the program at once: nothing of the show runs after it.
    [[noreturn]] void EndProgram() {
        program_ends();
        throw EndOfShow{};
    }

    // What the waits are built on: a monotonic clock in seconds that no change of the
    // wall clock or of the day moves, a sleep that handles no events, and a wait that
    // handles events as they come. Both return at the first reading at or past
    // `deadline`, or at once when the window is closed.
    virtual double monotonic_seconds() = 0;
    virtual void wait_starts(Wait which) = 0;
    virtual void sleep_until(double deadline) = 0;
    virtual void pump_until(double deadline) = 0;

protected:
    // The host's last word before EndProgram unwinds the show.
    virtual void program_ends() {}
};

}  // namespace dizirar8
