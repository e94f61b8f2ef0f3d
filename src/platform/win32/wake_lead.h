// How long before a short wait's deadline to ask the system's timer to wake the show,
// learnt from how late the timer has woken it lately. The rest of the wait is spent
// watching the clock, so a lead that covers the timer's lateness ends the wait on time
// and one much longer only costs processor time. The timers differ widely: Windows 10's
// high-resolution timer wakes within about half a millisecond, a plain one on the 1 ms
// tick, and Wine's within a millisecond or so of its due time (its server keeps time in
// whole milliseconds). No Windows header: the unit tests build it on Linux.
#pragma once

#include <algorithm>

namespace dizirar8 {

class WakeLead {
public:
    // `first`: the lead before anything is learnt, in seconds.
    explicit WakeLead(double first) : m_lead(std::clamp(first, 0.0, kMost)) {}

    double lead() const { return m_lead; }

    // A wake came `late` seconds after the moment asked for (negative: early). The
    // lead moves in small steps towards the lateness that nine wakes in ten stay
    // within: up a little after a wake later than the lead, a ninth as much down
    // after any other. Bounded, so that a spell of a very busy machine cannot turn
    // every wait into watching the clock.
    void observe(double late) {
        m_lead += late > m_lead ? kStep * kShare : -kStep * (1.0 - kShare);
        m_lead = std::clamp(m_lead, 0.0, kMost);
    }

    static constexpr double kMost = 0.002;

private:
    static constexpr double kShare = 0.9;
    static constexpr double kStep = 0.00001;
    double m_lead;
};

}  // namespace dizirar8
