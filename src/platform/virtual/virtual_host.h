// A host with no window system: a virtual clock that the waits advance at once,
// scripted input, a seeded generator, and every drawing call recorded. Tests run the
// whole show on it in milliseconds, and the render tool draws it into files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>

#include "platform/backend.h"
#include "platform/services.h"
#include "platform/virtual/recording.h"

namespace dizirar8 {

class VirtualHost final : public Backend, public Services {
public:
    struct Options {
        std::uint32_t seed = 1;
        bool previous_instance = false;
        // The window closes once this many Pauses have ended (the end of that many
        // passes of the cycle); 0 keeps it open.
        int close_after_pauses = 0;
    };

    explicit VirtualHost(Options options);
    VirtualHost() : VirtualHost(Options{}) {}

    // The drawing, the random numbers and the window closed by the system go to `sink`
    // (the driver's log takes the rest); drawing also goes to `canvas` while the window
    // is open.
    void set_sink(CallSink* sink);
    CallSink* sink() const { return m_sink; }
    void set_canvas(Surface* canvas) { m_surface.set_inner(canvas); }
    // Called each time the virtual clock is about to move on from `from` to `to`: what
    // has been drawn is the picture for every moment from `from` up to `to`. False ends
    // the run there; the clock then stays at `from`.
    using ClockListener = std::function<bool(double from, double to)>;
    void set_clock_listener(ClockListener listener) { m_clock_listener = std::move(listener); }

    // Input that becomes pending when the virtual clock reaches `at` (monotonic seconds,
    // 0 at start), handed over as it stands; positions are in logical units. A close is
    // the system closing the window.
    void post(double at, const Input& input);
    void post_key(double at) { post(at, Input{.kind = Input::Kind::Key}); }
    void post_button(double at) { post(at, Input{.kind = Input::Kind::Button}); }
    void post_wheel(double at) { post(at, Input{.kind = Input::Kind::Wheel}); }
    void post_move(double at, float x, float y) {
        post(at, Input{.kind = Input::Kind::Move, .x = x, .y = y});
    }
    void post_close(double at);

    double now() const { return m_now; }
    // How many posted events have been handed over, the one being acted on included.
    std::size_t events_taken() const { return m_events_taken; }

    void open(const WindowDesign&) override { m_open = true; }
    void set_corners(float, float, float, float) override {}
    void show() override {}
    void close() override;
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_surface; }
    void show_cursor(bool) override {}
    bool poll(InputSink& sink) override;
    void present() override {}
    bool wait(double deadline, Wait which) override;
    std::optional<std::string> failure() const override { return std::nullopt; }

    float NextRandom() override;
    void SeedRandom() override;
    bool PreviousInstanceRunning() override { return m_options.previous_instance; }
    double monotonic_seconds() override { return m_now; }

private:
    struct Event {
        double at;
        std::optional<Input> input;  // none: the window closed
    };

    void queue(const Event& event);
    void closed_by_system();
    // False when the listener ends the run.
    bool advance_to(double t);

    Options m_options;
    CallSink* m_sink = nullptr;
    RecordingSurface m_surface;
    std::mt19937 m_generator;
    std::deque<Event> m_events;  // in order of time
    double m_now = 0;
    ClockListener m_clock_listener;
    bool m_open = false;
    int m_pauses_ended = 0;
    std::size_t m_events_taken = 0;
};

}  // namespace dizirar8
