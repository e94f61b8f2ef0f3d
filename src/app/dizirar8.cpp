// The show window: the cycle, the waits and the exit on user input.
#include "app/dizirar8.h"

#include <cmath>

namespace dizirar8 {

DiziRar8::DiziRar8(Host& host, SceneState& state) : Drawing(host.surface()), m_host(host), m_state(state) {}

bool DiziRar8::load_window() {
    m_host.load(*this);
    Load();
    return m_host.is_open();
}

void DiziRar8::Load() {
    if (m_host.PreviousInstanceRunning()) m_host.Unload();
}

void DiziRar8::begin() {
    m_host.ShowCursor(0);
    m_host.SeedRandom();
    while (PumpEvents() != 0) {
        BackColor(random_color_0_to_15());
        GrowVines();
        PumpEvents();
        DrawBigHeart();
        PumpEvents();
        DrawHeartRing();
        PumpEvents();
    }
    PumpEvents();
}

void DiziRar8::ExitClean() {
    m_host.ShowCursor(-1);
    m_host.Unload();
    m_host.EndProgram();
}

void DiziRar8::KeyDown(std::int16_t, std::int16_t) {
    ExitClean();
}

void DiziRar8::MouseDown(std::int16_t, std::int16_t, float, float) {
    ExitClean();
}

void DiziRar8::MouseMove(std::int16_t, std::int16_t, float X, float Y) {
    SceneState& s = m_state;
    // The first movement only records where the pointer is, wherever that is.
    if (!s.LastX || !s.LastY) {
        s.LastX = X;
        s.LastY = Y;
        return;
    }
    // Each axis on its own, in 32-bit floats; the reference never follows the pointer,
    // so small moves add up.
    if (std::abs(*s.LastX - X) > 2 || std::abs(*s.LastY - Y) > 2) ExitClean();
}

void DiziRar8::TimeOut() {
    m_state.Delay = 0.025;
    // The target is fixed before the picture is pushed, so pushing never lengthens the show.
    const double target = m_host.monotonic_seconds() + m_state.Delay;
    m_host.wait_starts(Wait::TimeOut);
    m_host.sleep_until(target);
}

void DiziRar8::WaitABit() {
    pumping_wait(Wait::WaitABit, 2);
}

void DiziRar8::Pause() {
    pumping_wait(Wait::Pause, 5);
}

void DiziRar8::pumping_wait(Wait which, double seconds) {
    const double target = m_host.monotonic_seconds() + seconds;
    m_host.wait_starts(which);
    m_host.pump_until(target);
}

Rgb DiziRar8::random_color_0_to_14() {
    return PaletteColor(RoundToInteger(std::floor(NextRandom() * 15.0)));
}

Rgb DiziRar8::random_color_1_to_15() {
    return PaletteColor(RoundToInteger(std::floor(NextRandom() * 15.0) + 1));
}

Rgb DiziRar8::random_color_0_to_15() {
    return PaletteColor(RoundToInteger(std::floor(NextRandom() * 16.0)));
}

}  // namespace dizirar8
