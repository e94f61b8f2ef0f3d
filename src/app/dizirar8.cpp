// The show window: the cycle, the waits and the exit on user input.
#include "app/dizirar8.h"

#include <cmath>

#include "app/no_clock_or_dice.h"
#include "platform/rounded_math.h"

namespace dizirar8 {

namespace {

// Both labels show the same caption, a red copy 15 twips up and to the left of one in
// the window text colour, which lies on top.
constexpr Label kLabels[] = {
    {.text = "www.dizirar8.example", .color = 0xff0000, .left_twips = 225, .top_twips = 105},  // Label2
    {.text = "www.dizirar8.example",
     .color = kSystemWindowTextColor,
     .left_twips = 240,
     .top_twips = 120},  // Label1
};

// 9.75 points bold; the desktop's own sans-serif stands in for the designed face.
constexpr WindowDesign kDesign{
    .caption = "Dizirar8 Prg",
    .class_name = "dizirar8",
    .labels = kLabels,
    .label_font = {.family = "sans-serif", .pixels = 13.0, .bold = true},
};

}  // namespace

DiziRar8::DiziRar8(Driver& window, Services& services, SceneState& state)
    : Drawing(window.surface()), m_window(window), m_services(services), m_state(state) {}

const WindowDesign& DiziRar8::design() {
    return kDesign;
}

bool DiziRar8::load_window() {
    m_window.load(*this, kDesign);
    Load();
    return m_window.is_open();
}

void DiziRar8::Load() {
    if (m_services.PreviousInstanceRunning()) m_window.Unload();
}

void DiziRar8::begin() {
    m_window.ShowCursor(0);
    m_services.SeedRandom();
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
    // The cursor back, the window away, nothing of the show after it.
    m_window.end();
}

void DiziRar8::KeyDown() {
    ExitClean();
}

void DiziRar8::MouseDown() {
    ExitClean();
}

void DiziRar8::MouseMove(float X, float Y) {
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
    m_window.wait(Wait::TimeOut, m_services.monotonic_seconds() + m_state.Delay);
}

void DiziRar8::WaitABit() {
    m_window.wait(Wait::WaitABit, m_services.monotonic_seconds() + 2);
}

void DiziRar8::Pause() {
    m_window.wait(Wait::Pause, m_services.monotonic_seconds() + 5);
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
