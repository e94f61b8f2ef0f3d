// The show's one loop over a backend.
#include "platform/driver.h"

#include <utility>

namespace dizirar8 {

void Driver::note(Call::Kind kind, std::int32_t arg) {
    if (m_log != nullptr) m_log->record(Call{.kind = kind, .arg = arg});
}

// Must come before any pumping: m_handlers is null until here, and only its address is kept, so
// the handlers must outlive the pumping.
bool Driver::load(EventHandlers& handlers, const WindowDesign& design) {
    m_handlers = &handlers;
    note(Call::Kind::Load);
    m_backend.open(design);
    return m_backend.is_open();
}

void Driver::set_bounds(int, int, int, int) {
    note(Call::Kind::Bounds);
}

void Driver::Scale(float x1, float y1, float x2, float y2) {
    note(Call::Kind::Scale);
    m_backend.set_corners(x1, y1, x2, y2);
}

void Driver::Show() {
    note(Call::Kind::Show);
    m_backend.show();
    // Starts the push interval, so the first pump measures from the showing and not from zero.
    m_presented = m_services.monotonic_seconds();
}

void Driver::Unload() {
    note(Call::Kind::Unload);
    m_backend.close();
}

void Driver::ShowCursor(std::int32_t show) {
    note(Call::Kind::ShowCursor, show);
    m_backend.show_cursor(show != 0);
}

// The cursor and window calls go first because the throw skips whatever follows; it unwinds to
// run(), which catches it.
void Driver::end() {
    ShowCursor(-1);
    Unload();
    note(Call::Kind::EndProgram);
    throw EndOfShow{};
}

int Driver::PumpEvents() {
    note(Call::Kind::Pump);
    return pump() ? 1 : 0;
}

bool Driver::pump() {
    if (!m_backend.is_open()) return false;
    // The poll only queues input through take(); handlers run in the next step, so an EndOfShow
    // they throw never crosses the backend.
    const bool at_once = m_backend.poll(*this);
    act_on_input();
    // A handler may have unloaded the window, which must not be presented to afterwards.
    if (!m_backend.is_open()) return false;
    // With the last push at 10.000 s, a pump at 10.010 leaves the drawing unpushed unless the poll
    // asked for it, while one at 10.020 pushes.
    if (at_once || m_services.monotonic_seconds() - m_presented >= kPushInterval) present();
    return m_backend.is_open();
}

// Emptying m_input also lets a handler pump again: new input is appended there, not to the vector
// being walked.
void Driver::act_on_input() {
    // Taken first: a handler that ends the show leaves the rest unread.
    for (const Input& input : std::exchange(m_input, {})) act_on(input);
}

void Driver::act_on(const Input& input) {
    switch (input.kind) {
        case Input::Kind::Key:
            m_handlers->KeyDown();
            break;
        case Input::Kind::Button:
            m_handlers->MouseDown();
            break;
        case Input::Kind::Wheel:
            break;
        case Input::Kind::Move: {
            const LogicalPoint at = m_track.moved(LogicalPoint{input.x, input.y});
            m_handlers->MouseMove(at.x, at.y);
            break;
        }
        case Input::Kind::Place:
            // Only the tracker's reference changes; the show sees no movement.
            m_track.rebase(LogicalPoint{input.x, input.y});
            break;
    }
}

void Driver::present() {
    m_backend.present();
    m_presented = m_services.monotonic_seconds();
}

// The wait is logged even when the window is closed.
void Driver::wait(Wait which, double deadline) {
    switch (which) {
        case Wait::TimeOut:
            note(Call::Kind::TimeOut);
            break;
        case Wait::WaitABit:
            note(Call::Kind::WaitABit);
            break;
        case Wait::Pause:
            note(Call::Kind::Pause);
            break;
    }
    if (!m_backend.is_open()) return;
    present();
    if (which == Wait::TimeOut) {
        if (!m_backend.wait(deadline, which)) throw EndOfShow{};
        // Nothing was drawn while asleep: the screen is as current as the push before
        // the wait left it, and the drawing after it need not be pushed at once.
        if (m_backend.is_open()) m_presented = m_services.monotonic_seconds();
        return;
    }
    // Pumping comes before the deadline test, so even an already expired wait handles pending
    // input once.
    for (;;) {
        if (!pump()) return;
        const double now = m_services.monotonic_seconds();
        if (now >= deadline) {
            m_presented = now;
            return;
        }
        // May return before the deadline; the loop then pumps and checks the clock again.
        if (!m_backend.wait(deadline, which)) throw EndOfShow{};
    }
}

}  // namespace dizirar8
