// The virtual host: recorded calls on a clock that only the waits move.
#include "platform/virtual/virtual_host.h"

#include <algorithm>

namespace dizirar8 {

// Plays queued events against a clock that moves only in advance_to. A wait moves the clock to its
// deadline or, when pumping, to an earlier event, which stays queued until poll hands it over.
// Random numbers, drawing and a close by the system are reported to one shared sink.
VirtualHost::VirtualHost(Options options) : m_options(options), m_generator(options.seed) {}

void VirtualHost::set_sink(CallSink* sink) {
    m_sink = sink;
    m_surface.set_sink(sink);
}

void VirtualHost::queue(const Event& event) {
    // Keep the queue in time order; events at the same time stay in posting order.
    auto at = std::upper_bound(m_events.begin(), m_events.end(), event.at,
                               [](double t, const Event& e) { return t < e.at; });
    m_events.insert(at, event);
}

void VirtualHost::post(double at, const Input& input) {
    queue(Event{.at = at, .input = input});
}

void VirtualHost::post_close(double at) {
    queue(Event{.at = at, .input = std::nullopt});
}

void VirtualHost::close() {
    m_open = false;
    // Stops only the canvas: drawing calls made after this still reach the sink.
    m_surface.set_drawing_enabled(false);
}

void VirtualHost::closed_by_system() {
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Closed});
    close();
}

float VirtualHost::NextRandom() {
    const float value = unit_float_from_bits(static_cast<std::uint32_t>(m_generator()));
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Random, .value = value});
    return value;
}

void VirtualHost::SeedRandom() {
    // Starts the sequence over, so the same numbers follow again.
    m_generator.seed(m_options.seed);
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::SeedRandom});
}

bool VirtualHost::poll(InputSink& sink) {
    while (m_open && !m_events.empty() && m_events.front().at <= m_now) {
        // Copied because pop_front destroys the element, and removed and counted before the sink
        // acts on it.
        const Event event = m_events.front();
        m_events.pop_front();
        ++m_events_taken;
        if (event.input) {
            sink.take(*event.input);
        } else {
            closed_by_system();
        }
    }
    return false;
}

bool VirtualHost::advance_to(double t) {
    // Time never runs backwards, and the listener is not told of a step of no length.
    if (!(t > m_now)) return true;
    if (m_clock_listener && !m_clock_listener(m_now, t)) return false;
    m_now = t;
    return true;
}

bool VirtualHost::wait(double deadline, Wait which) {
    if (!m_open) return true;
    // A pumping wait wakes for the next event that comes before its end.
    if (which != Wait::TimeOut && !m_events.empty() && m_events.front().at < deadline) {
        // At 1.0 with a deadline of 2.0, an event at 1.5 stops the clock at 1.5; one at exactly
        // 2.0 does not shorten the wait.
        return advance_to(m_events.front().at);
    }
    if (!advance_to(deadline)) return false;
    // A Pause cut short by an event has returned above uncounted.
    if (which == Wait::Pause) {
        ++m_pauses_ended;
        if (m_options.close_after_pauses > 0 && m_pauses_ended >= m_options.close_after_pauses)
            closed_by_system();
    }
    return true;
}

}  // namespace dizirar8
