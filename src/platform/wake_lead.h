// How long before a short wait's deadline to ask a system's timer to wake the show,
// learnt from how late the timer has woken it lately. The rest of the wait is spent
// watching the clock, so a lead that covers the timer's lateness ends the wait on time
// and one much longer only costs processor time. Timers differ widely: Linux wakes a
// process within some tens of microseconds on a quiet machine, Windows 10's
// high-resolution timer within about half a millisecond, a plain one on the 1 ms tick,
// and Wine's within a millisecond or so of its due time (its server keeps time in whole
// milliseconds). Plain arithmetic, so that the unit tests take it on any platform.
#pragma once

#include <algorithm>

namespace dizirar8 {

class WakeLead {
public:
    // Starts at `first` seconds and settles at the lateness that a share `quantile` of
    // the wakes stay within, never above `most` seconds.
    WakeLead(double first, double quantile, double most)
        : m_quantile(quantile), m_most(most), m_lead(std::clamp(first, 0.0, most)) {}

    double lead() const { return m_lead; }
    double most() const { return m_most; }

    // A wake came `late` seconds after the moment asked for (negative: early). The lead
    // moves in small steps: up a little after a wake later than it, down after any other,
    // in the proportion that holds it where `quantile` of the wakes come no later.
    // Bounded, so that a spell of a very busy machine cannot turn every wait into
    // watching the clock.
    void observe(double late) {
        m_lead += late > m_lead ? kStep * m_quantile : -kStep * (1.0 - m_quantile);
        m_lead = std::clamp(m_lead, 0.0, m_most);
    }

private:
    static constexpr double kStep = 0.00001;
    double m_quantile;
    double m_most;
    double m_lead;
};

}  // namespace dizirar8
