// A host with no window system: a virtual clock that the waits advance at once,
// scripted input, a seeded generator, and every call recorded. Tests run the whole
// show on it in milliseconds, and the render tool draws it into files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>

#include "platform/services.h"
#include "platform/virtual/recording.h"
#include "platform/window.h"

namespace dizirar8 {

class VirtualHost : public PlatformWindow, public Services {
public:
    struct Options {
        std::uint32_t seed = 1;
        // Where ClockSeconds starts, in seconds since midnight.
        double clock_start = 12 * 3600.0;
        bool previous_instance = false;
        // The window closes once this many Pauses have ended (the end of that many
        // passes of the cycle); 0 keeps it open.
        int close_after_pauses = 0;
    };

    explicit VirtualHost(Options options);
    VirtualHost() : VirtualHost(Options{}) {}

    // Every call goes to `sink`; drawing also goes to `canvas` while the window is open.
    void set_sink(CallSink* sink);
    void set_canvas(Surface* canvas) { m_surface.set_inner(canvas); }
    // Called each time the virtual clock is about to move on from `from` to `to`: what
    // has been drawn is the picture for every moment from `from` up to `to`. It may end
    // the run by throwing EndOfShow; the clock then stays at `from`.
    using ClockListener = std::function<void(double from, double to)>;
    void set_clock_listener(ClockListener listener) { m_clock_listener = std::move(listener); }

    // Input that becomes pending when the virtual clock reaches `at` (monotonic seconds,
    // 0 at start). Positions are in logical units.
    void post_key(double at, std::int16_t key_code, std::int16_t shift = 0);
    void post_button(double at, std::int16_t button, float x, float y, std::int16_t shift = 0);
    void post_move(double at, float x, float y);
    void post_close(double at);
    // Events the show has no handler for: they end nothing.
    void post_expose(double at);
    void post_wheel(double at, float x, float y);

    double now() const { return m_now; }
    int pauses_ended() const { return m_pauses_ended; }
    // How many posted events have been taken from the queue, the one being handled included.
    std::size_t events_taken() const { return m_events_taken; }

    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void set_bounds(int top, int left, int width, int height) override;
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

    float NextRandom() override;
    void SeedRandom() override;
    float ClockSeconds() override;
    bool PreviousInstanceRunning() override { return m_options.previous_instance; }
    double monotonic_seconds() override { return m_now; }

protected:
    void program_ends() override;

private:
    struct Event {
        enum class Kind { Key, Button, Move, Close, Expose, Wheel } kind;
        double at;
        std::int16_t code = 0, shift = 0;
        float x = 0, y = 0;
    };

    void post(const Event& event);
    void note(Call::Kind kind, std::int32_t arg = 0);
    void deliver(const Event& event);
    void close_window();
    void advance_to(double t);

    Options m_options;
    CallSink* m_sink = nullptr;
    RecordingSurface m_surface;
    EventHandlers* m_handlers = nullptr;
    std::mt19937 m_generator;
    std::deque<Event> m_events;  // in order of time
    double m_now = 0;
    ClockListener m_clock_listener;
    bool m_open = false;
    Wait m_current_wait = Wait::TimeOut;
    int m_pauses_ended = 0;
    std::size_t m_events_taken = 0;
};

}  // namespace dizirar8
