// The show's one loop, the same on every platform: the window the show asks for, its
// event pump and its three waits over a backend (backend.h). Written once here: when a
// wait pushes the picture and how often drawing is pushed between waits, how a
// pumping wait polls and sleeps, what input does, and the order of the last steps
// when input ends the show (the cursor back, the window away, the end). The end is a
// value the driver acts on once the backend's poll has returned, never something
// thrown through a backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/call.h"
#include "platform/layout.h"
#include "platform/services.h"
#include "platform/window.h"

namespace dizirar8 {

// The show window's input handlers: run by the driver inside PumpEvents and the
// pumping waits, after the backend's poll.
class EventHandlers {
public:
    virtual void KeyDown() = 0;
    virtual void MouseDown() = 0;
    virtual void MouseMove(float X, float Y) = 0;

protected:
    ~EventHandlers() = default;
};

// Thrown by the driver's end so that nothing of the show runs after it; caught by
// Driver::run, on the show's side of every backend.
struct EndOfShow {};

class Driver final : private InputSink {
public:
    // Pushes come at least this often while drawing goes on between waits: once per
    // refresh of a 60 Hz screen.
    static constexpr double kPushInterval = 0.016;

    Driver(Backend& backend, Services& services) : m_backend(backend), m_services(services) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Every call the show makes of its window goes to `log` as well (tests, traces).
    void set_log(CallSink* log) { m_log = log; }

    // Runs `show` until it returns or the show ends; why the show could not go on, if
    // it could not.
    template <typename Show>
    std::optional<std::string> run(Show&& show) {
        try {
            show();
        } catch (const EndOfShow&) {
            // Ended on input, or by the host: the window is away already.
        }
        return m_backend.failure();
    }

    // The window's life: made hidden, placed (noted only: the window covers the
    // screen), scaled, shown, unloaded.
    bool load(EventHandlers& handlers, const WindowDesign& design);
    void set_bounds(int top, int left, int width, int height);
    void Scale(float x1, float y1, float x2, float y2);
    void Show();
    void Unload();
    bool is_open() const { return m_backend.is_open(); }
    Surface& surface() { return m_backend.surface(); }
    // 0 hides the cursor, any other value shows it again.
    void ShowCursor(std::int32_t show);

    // Runs every pending event with the handlers; 1 while the window is open, else 0.
    int PumpEvents();
    // Pushes the picture, then waits until `deadline` on the services' clock: a
    // TimeOut handles nothing, the other two handle events as they come. Returns at
    // once once the window is closed.
    void wait(Wait which, double deadline);
    // The show's end on input: the cursor back, the window away, nothing of the show
    // after it.
    [[noreturn]] void end();

private:
    void take(const Input& input) override { m_input.push_back(input); }
    void note(Call::Kind kind, std::int32_t arg = 0);
    // One poll and what it handed over, and a push when one is due; false once the
    // window is closed.
    bool pump();
    void act_on_input();
    void act_on(const Input& input);
    void present();

    Backend& m_backend;
    Services& m_services;
    CallSink* m_log = nullptr;
    EventHandlers* m_handlers = nullptr;
    std::vector<Input> m_input;
    PointerTrack m_track;
    // When the screen was last as current as the drawing: pushed, or nothing drawn since.
    double m_presented = 0.0;
};

}  // namespace dizirar8
