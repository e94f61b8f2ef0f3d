// The show in a web page: the window is the page's canvas, drawn from the picture in
// the program's memory rectangle by rectangle, and the waits give the browser its turn
// (the program runs under Asyncify, so a wait is a sleep the page never blocks in).
//
// Implemented: the canvas over the whole page at the display's own pixels, a new size
// drawn again whole; keys, buttons, touches and pointer moves while the page plays;
// the cursor hidden and shown; the labels' text from the page's own fonts; a hidden
// page draws nothing and the show catches up with its clock when it shows again; the
// trace of every call on the console. Not implemented: a second page is a second show
// (PreviousInstanceRunning is always false).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "surface/cairo/presenter.h"
#include "surface/services.h"
#include "surface/virtual/recording.h"
#include "surface/web/page.h"
#include "surface/window.h"

namespace dizirar8 {

// The waits' clock: the page's monotonic clock, held back by as much as the waits ran
// late. A wait that ends late (a busy or hidden page gives it its turn late) ends the
// next ones early until the show is back on time, so that the show keeps its length
// whatever the page's timers do.
class ShowClock {
public:
    double now() const { return real() - m_late; }
    // The page's clock, in seconds.
    static double real() { return page::now_ms() / 1000.0; }
    // A wait with this deadline ends now: the clock reads the deadline.
    void ends_wait(double deadline);

private:
    double m_late = 0.0;
};

class WebServices : public Services {
public:
    explicit WebServices(ShowClock& clock, CallSink* sink) : m_clock(clock), m_sink(sink) {}

    float NextRandom() override;
    // A fixed seed when the page was given one, else the clock and the system's entropy.
    void SeedRandom() override;
    float ClockSeconds() override;
    bool PreviousInstanceRunning() override { return false; }
    double monotonic_seconds() override { return m_clock.now(); }

private:
    ShowClock& m_clock;
    CallSink* m_sink;
    std::mt19937 m_generator;
};

class WebWindow : public PlatformWindow {
public:
    WebWindow(ShowClock& clock, CallSink* sink);

    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void Scale(float x1, float y1, float x2, float y2) override;
    void Show() override;
    void Unload() override;
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_surface; }
    void ShowCursor(std::int32_t show) override;
    int PumpEvents() override;
    void wait_starts(Wait which) override;
    void sleep_until(double deadline) override;
    void pump_until(double deadline) override;

private:
    // Runs the input the page took with the handlers.
    void deliver_input();
    // Follows the page's size: new memory and the whole picture drawn again.
    void follow_size();
    // Puts what changed on the canvas.
    void push();
    // Gives the page its turn for up to `seconds`.
    static void yield_for(double seconds);

    ShowClock& m_clock;
    CallSink* m_sink;
    Presenter m_presenter;
    RecordingSurface m_surface;
    EventHandlers* m_handlers = nullptr;
    bool m_open = false;
    bool m_shown = false;
    page::Size m_size;
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::uint8_t> m_rgba;  // one rectangle on its way to the canvas
};

}  // namespace dizirar8
