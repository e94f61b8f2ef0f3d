// The show in a web page: the window is the page's canvas, drawn from the picture in
// the program's memory rectangle by rectangle, and the waits give the browser its turn
// (the program runs under Asyncify, so a wait is a sleep the page never blocks in).
// The loop over it is the driver's (platform/driver.h).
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

#include "platform/backend.h"
#include "platform/painter/presenter.h"
#include "platform/services.h"
#include "platform/virtual/recording.h"
#include "platform/web/page.h"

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
    bool PreviousInstanceRunning() override { return false; }
    double monotonic_seconds() override { return m_clock.now(); }

private:
    ShowClock& m_clock;
    CallSink* m_sink;
    std::mt19937 m_generator;
};

class WebWindow final : public Backend {
public:
    // Each drawing call goes to `sink` too, when given, for the trace.
    WebWindow(ShowClock& clock, CallSink* sink);

    // Hands over the input the page took.
    bool poll(InputSink& sink) override;
    // Puts what changed on the canvas; between strokes at most once a refresh, so that
    // a show catching up puts its strokes together.
    void present() override;
    // Gives the page its turn until `deadline` on the page's clock (a pumping wait in
    // turns of at most 50 ms), and the show's clock then reads the deadline.
    bool wait(double deadline, Wait which) override;
    void open(const WindowDesign& design) override;
    void set_corners(float x1, float y1, float x2, float y2) override;
    void show() override;
    // The last picture stays on the page under the line that asks to play again.
    void close() override;
    void show_cursor(bool shown) override;
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_surface; }
    std::optional<std::string> failure() const override { return std::nullopt; }

private:
    // Follows the page's size: new memory and the whole picture drawn again.
    void follow_size();
    void put();
    // Gives the page its turn for up to `seconds`.
    static void yield_for(double seconds);

    ShowClock& m_clock;
    Presenter m_presenter;
    RecordingSurface m_surface;
    bool m_open = false;
    bool m_shown = false;
    // A present that was not put yet, for the next wait that handles events.
    bool m_put_due = false;
    double m_last_put = 0.0;
    page::Size m_size;
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::uint8_t> m_rgba;  // one rectangle on its way to the canvas
};

}  // namespace dizirar8
