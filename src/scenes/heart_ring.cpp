// The ring: eight small red hearts and eight small flowers, interleaved on a circle
// of radius 120, then the finished picture held for five seconds.
#include <cmath>
#include <cstddef>

#include "app/dizirar8.h"
#include "app/no_clock_or_dice.h"
#include "platform/rounded_math.h"

namespace dizirar8 {

void DiziRar8::DrawHeartRing() {
    SceneState& s = m_state;
    ForeColor = PaletteColor(12);
    s.Pi = 4 * rounded_atan(1.0);
    FillStyle = kFillSolid;
    s.Radius = 120;

    // With the ring angle still 0 this leaves one red dot at (120, 0); the heart at
    // ring entry 17 covers it later.
    double t = 0;
    s.PtX = s.Radius * rounded_cos(t);
    s.PtY = s.Radius * rounded_sin(t);
    PSet(static_cast<float>(s.PtX), static_cast<float>(s.PtY));

    // 32 ring points from -Pi; after the 32nd addition the angle lies just past Pi,
    // so point 1 is not repeated.
    int k = 0;
    const double step = 2 * s.Pi / 32;
    for (t = -s.Pi; t <= s.Pi; t += step) {
        k = k + 1;
        s.PtX = s.Radius * rounded_cos(t);
        s.PtY = s.Radius * rounded_sin(t);
        s.RingX[k] = static_cast<float>(s.PtX);
        s.RingY[k] = static_cast<float>(s.PtY);
    }
    PumpEvents();
    DrawStyle = kSolid;
    s.Radius = 15;

    // The body moves Idx on by 2 itself, so the loop runs eight times, at 1, 5, ..., 29:
    // a heart at each of those entries and a flower at the entry after the next.
    for (s.Idx = 1; s.Idx <= 32; s.Idx += 2) {
        PumpEvents();
        DrawWidth = 2;
        float cx = s.RingX[static_cast<std::size_t>(s.Idx)];
        float cy = s.RingY[static_cast<std::size_t>(s.Idx)];
        for (double h = -s.Pi / 2; h <= 0; h += 0.05) {
            s.PtY = s.Radius * rounded_cos(2 * h) * std::sqrt(std::abs(rounded_sin(h)));
            s.PtX = s.Radius * rounded_sin(2 * h) * std::sqrt(std::abs(rounded_cos(h)));
            Line(cx, cy, static_cast<float>(s.PtX + cx), static_cast<float>(s.PtY + cy));
            PumpEvents();
            Line(cx, cy, static_cast<float>(-s.PtX + cx), static_cast<float>(s.PtY + cy));
            PumpEvents();
        }
        TimeOut();

        s.Idx = s.Idx + 2;
        FillColor = random_color_1_to_15();  // one fill for all seven petals
        s.Radius = 15;
        DrawStyle = kDotted;
        cx = s.RingX[static_cast<std::size_t>(s.Idx)];
        cy = s.RingY[static_cast<std::size_t>(s.Idx)];
        for (double p = 0; p <= s.Pi; p += 0.52) {
            s.RoundRadius = RoundToInteger(s.Radius * rounded_cos(p));
            const double px = s.RoundRadius * rounded_cos(p);
            const double py = s.RoundRadius * rounded_sin(p);
            DrawWidth = 1;
            Circle(static_cast<float>(px + cx - 6), static_cast<float>(py + cy), 7, random_color_0_to_14());
            TimeOut();
            PumpEvents();
        }
        FillStyle = kFillSolid;
        FillColor = random_color_0_to_14();
        Circle(cx, cy, 4, random_color_0_to_14());
        TimeOut();
    }
    PumpEvents();
    Pause();
}

}  // namespace dizirar8
