// The show window: its start-up, the endless cycle, the pacing waits, the scene
// passes and the exit on user input.
#pragma once

#include <cstdint>

#include "app/leaf_pol.h"
#include "platform/drawing.h"
#include "platform/driver.h"
#include "platform/services.h"
#include "platform/window.h"

namespace dizirar8 {

struct ShowProbe;  // lets the tests run one pass at a time

class DiziRar8 : public Drawing, private EventHandlers {
public:
    DiziRar8(Driver& driver, Services& services, SceneState& state);

    // The caption, the labels and their font: how the window looks before anything is
    // drawn. The render tool gives the same to its pictures.
    static const WindowDesign& design();

    // Creates the window, hidden, and runs its Load handler. False when no window is
    // open afterwards: the handler closed it because another copy of the program is
    // running, or the platform could not make it.
    bool load_window();
    void set_bounds(int Top, int Left, int Width, int Height) {
        m_window.set_bounds(Top, Left, Width, Height);
    }
    void Scale(float x1, float y1, float x2, float y2) { m_window.Scale(x1, y1, x2, y2); }
    void Show() { m_window.Show(); }

    [[noreturn]] void ExitClean();
    void TimeOut();
    void Pause();
    void WaitABit();
    void begin();

private:
    friend struct ShowProbe;

    void GrowVines();
    void DrawFlower();
    void DrawBigHeart();
    void DrawHeartRing();

    void Load();
    // The key, the button and the shift state are the platform's, and mean nothing
    // here: any key, any button ends the show.
    void KeyDown() override;
    void MouseDown() override;
    void MouseMove(float X, float Y) override;

    int PumpEvents() { return m_window.PumpEvents(); }
    float NextRandom() { return m_services.NextRandom(); }
    // A random palette colour 0-14, 1-15 or 0-15; each takes one random number.
    Rgb random_color_0_to_14();
    Rgb random_color_1_to_15();
    Rgb random_color_0_to_15();

    Driver& m_window;
    Services& m_services;
    SceneState& m_state;
};

}  // namespace dizirar8
