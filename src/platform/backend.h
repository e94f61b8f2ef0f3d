// What a platform implements under the show: a window that opens, shows, presents what
// was drawn, hands over input, waits and closes. The loop over it (the waits' pace,
// when a picture is pushed, the end of the show) is the driver's, written once for
// every platform (driver.h); docs/BACKENDS.md says how to add one.
#pragma once

#include <optional>
#include <string>

#include "platform/surface.h"
#include "platform/window.h"

namespace dizirar8 {

// One piece of input, as every platform hands it over.
struct Input {
    enum class Kind {
        Key,     // a key went down, a repeat of one included
        Button,  // a mouse button went down
        Wheel,   // a step of a wheel: ends nothing
        Move,    // the pointer moved to (x, y)
        Place,   // the pointer is at (x, y) by coordinates that jumped: it did not move
    };
    Kind kind = Kind::Move;
    float x = 0, y = 0;  // Move and Place: logical units
};

class InputSink {
public:
    virtual void take(const Input& input) = 0;

protected:
    ~InputSink() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Makes the window, hidden and looking as `design` says; closed when it cannot be
    // made, failure() saying why.
    virtual void open(const WindowDesign& design) = 0;
    // The logical corners of the client area: top-left (x1, y1), bottom-right (x2, y2).
    virtual void set_corners(float x1, float y1, float x2, float y2) = 0;
    virtual void show() = 0;
    // The window goes; nothing is handed over from then on.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // What the show draws on; drawn calls reach the screen at present().
    virtual Surface& surface() = 0;
    virtual void show_cursor(bool shown) = 0;

    // Handles what the window system sent, without waiting, and hands the input in it
    // to `sink`, in order. Input is only handed over, never acted on: the driver acts
    // once this has returned. True when the picture must be presented at once (a part
    // uncovered, back in sight, new memory).
    virtual bool poll(InputSink& sink) = 0;
    // Shows the window what changed since the last present.
    virtual void present() = 0;
    // Waits until `deadline` on the services' monotonic clock, or at once when closed.
    // A TimeOut waits the whole time, handling nothing; the other waits return as soon
    // as the window system may have sent something, for the driver to poll. False: the
    // host ends the show here (a virtual host's run that has gone far enough).
    virtual bool wait(double deadline, Wait which) = 0;
    // Why the show could not go on, in one line; empty while nothing failed. The show
    // ends as if the window had closed when something does.
    virtual std::optional<std::string> failure() const = 0;
};

}  // namespace dizirar8
