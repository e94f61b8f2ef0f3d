// The watcher's states (see watcher.h).
#include "watcher.h"

namespace dizirar8::idle {

// Turns the edges, a lifted hold and the hold timer into one state change and one step for the
// loop. m_idle follows the edges even while a show runs, so that on_show_ended can choose between
// Idle and Active.
Watcher::Step Watcher::on_idle() {
    m_idle = true;
    if (m_state != State::Active) return Step::Nothing;
    m_state = State::Idle;
    return Step::StartShow;
}

Watcher::Step Watcher::on_active() {
    m_idle = false;
    switch (m_state) {
        case State::Holding:
            m_state = State::Active;
            return Step::CancelHold;
        case State::Idle:
            m_state = State::Active;
            return Step::Nothing;
        case State::Active:
        case State::Showing:
            return Step::Nothing;
    }
    return Step::Nothing;
}

Watcher::Step Watcher::on_hold_lifted() {
    // Holding counts too: another lifted hold starts the full timeout over.
    if (m_state != State::Idle && m_state != State::Holding) return Step::Nothing;
    m_state = State::Holding;
    return Step::ArmHold;
}

Watcher::Step Watcher::on_hold_expired() {
    // An expiry that arrives after input has left Holding must not start a show.
    if (m_state != State::Holding) return Step::Nothing;
    m_state = State::Idle;
    return Step::StartShow;
}

}  // namespace dizirar8::idle
