// The virtual host: recorded calls on a clock that only the waits move.
#include "platform/virtual/virtual_host.h"

#include <algorithm>
#include <cmath>

namespace dizirar8 {

VirtualHost::VirtualHost(Options options) : m_options(options), m_generator(options.seed) {}

void VirtualHost::set_sink(CallSink* sink) {
    m_sink = sink;
    m_surface.set_sink(sink);
}

void VirtualHost::post(const Event& event) {
    // Keep the queue in time order; events at the same time stay in posting order.
    auto at = std::upper_bound(m_events.begin(), m_events.end(), event.at,
                               [](double t, const Event& e) { return t < e.at; });
    m_events.insert(at, event);
}

void VirtualHost::post_key(double at, std::int16_t key_code, std::int16_t shift) {
    post(Event{.kind = Event::Kind::Key, .at = at, .code = key_code, .shift = shift});
}

void VirtualHost::post_button(double at, std::int16_t button, float x, float y, std::int16_t shift) {
    post(Event{.kind = Event::Kind::Button, .at = at, .code = button, .shift = shift, .x = x, .y = y});
}

void VirtualHost::post_move(double at, float x, float y) {
    post(Event{.kind = Event::Kind::Move, .at = at, .x = x, .y = y});
}

void VirtualHost::post_close(double at) {
    post(Event{.kind = Event::Kind::Close, .at = at});
}

void VirtualHost::post_expose(double at) {
    post(Event{.kind = Event::Kind::Expose, .at = at});
}

void VirtualHost::post_wheel(double at, float x, float y) {
    post(Event{.kind = Event::Kind::Wheel, .at = at, .x = x, .y = y});
}

void VirtualHost::note(Call::Kind kind, std::int32_t arg) {
    if (m_sink != nullptr) m_sink->record(Call{.kind = kind, .arg = arg});
}

void VirtualHost::load(EventHandlers& handlers, const WindowDesign&) {
    m_handlers = &handlers;
    m_open = true;
    note(Call::Kind::Load);
}

void VirtualHost::set_bounds(int, int, int, int) {
    note(Call::Kind::Bounds);
}
void VirtualHost::Scale(float, float, float, float) {
    note(Call::Kind::Scale);
}
void VirtualHost::Show() {
    note(Call::Kind::Show);
}

void VirtualHost::Unload() {
    note(Call::Kind::Unload);
    m_open = false;
    m_surface.set_drawing_enabled(false);
}

void VirtualHost::close_window() {
    note(Call::Kind::Closed);
    m_open = false;
    m_surface.set_drawing_enabled(false);
}

void VirtualHost::ShowCursor(std::int32_t show) {
    note(Call::Kind::ShowCursor, show);
}

float VirtualHost::NextRandom() {
    const float value = unit_float_from_bits(static_cast<std::uint32_t>(m_generator()));
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Random, .value = value});
    return value;
}

void VirtualHost::SeedRandom() {
    m_generator.seed(m_options.seed);
    note(Call::Kind::SeedRandom);
}

float VirtualHost::ClockSeconds() {
    return static_cast<float>(std::fmod(m_options.clock_start + m_now, 86400.0));
}

void VirtualHost::deliver(const Event& event) {
    ++m_events_taken;
    switch (event.kind) {
        case Event::Kind::Key:
            m_handlers->KeyDown(event.code, event.shift);
            break;
        case Event::Kind::Button:
            m_handlers->MouseDown(event.code, event.shift, event.x, event.y);
            break;
        case Event::Kind::Move:
            m_handlers->MouseMove(0, 0, event.x, event.y);
            break;
        case Event::Kind::Close:
            close_window();
            break;
        case Event::Kind::Expose:
        case Event::Kind::Wheel:
            break;
    }
}

int VirtualHost::PumpEvents() {
    note(Call::Kind::Pump);
    while (m_open && !m_events.empty() && m_events.front().at <= m_now) {
        const Event event = m_events.front();
        m_events.pop_front();
        deliver(event);
    }
    return m_open ? 1 : 0;
}

void VirtualHost::program_ends() {
    note(Call::Kind::EndProgram);
}

void VirtualHost::wait_starts(Wait which) {
    m_current_wait = which;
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
}

void VirtualHost::advance_to(double t) {
    if (!(t > m_now)) return;
    if (m_clock_listener) m_clock_listener(m_now, t);
    m_now = t;
}

void VirtualHost::sleep_until(double deadline) {
    if (!m_open) return;
    advance_to(deadline);
}

void VirtualHost::pump_until(double deadline) {
    if (!m_open) return;
    while (m_open && !m_events.empty() && m_events.front().at < deadline) {
        const Event event = m_events.front();
        m_events.pop_front();
        advance_to(event.at);
        deliver(event);
    }
    if (!m_open) return;
    advance_to(deadline);
    if (m_current_wait == Wait::Pause) {
        ++m_pauses_ended;
        if (m_options.close_after_pauses > 0 && m_pauses_ended >= m_options.close_after_pauses)
            close_window();
    }
}

}  // namespace dizirar8
