// When the show starts: the watcher's states over the idle source's edges, the holds
// that keep the show off (inhibits, a lock screen) and the show's own run. Plain
// state, no clock and no system: the loop in main.cpp feeds it and does what it says.
#pragma once

namespace dizirar8::idle {

class Watcher {
public:
    enum class State {
        Active,   // the user is there: waiting for the idle source to say idle
        Idle,     // idle, and no show: held off, failed, or ended without input since
        Holding,  // idle, a hold was lifted: a full timeout more before the show
        Showing,  // the show runs
    };
    // What the loop is to do after an edge.
    enum class Step {
        Nothing,
        StartShow,   // start the show, or call on_show_refused if it is held off
        ArmHold,     // (re)start the hold timer: one full timeout
        CancelHold,  // stop the hold timer
    };

    // The idle source: no input for the timeout; input again.
    Step on_idle();
    Step on_active();
    // Nothing holds the show off any more (the last inhibit ended). A show then waits
    // for a full timeout from here, as the input that started a video may be long ago.
    Step on_hold_lifted();
    // The hold timer ran out.
    Step on_hold_expired();

    void on_show_started() { m_state = State::Showing; }
    // The show was held off, or could not be run: no other try before the user has
    // been active and idle again, or a hold is lifted.
    void on_show_refused() { m_state = State::Idle; }
    // However it ended (input, a failure, a crash): a new show only after a new idle.
    void on_show_ended() { m_state = m_idle ? State::Idle : State::Active; }

    State state() const { return m_state; }

private:
    State m_state = State::Active;
    // The idle source's last word, whatever the show did since.
    bool m_idle = false;
};

}  // namespace dizirar8::idle
