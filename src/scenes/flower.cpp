// The tip flower: three nested rings of seven petals beside the vine's tip, and a
// centre disc.
#include <cmath>

#include "app/dizirar8.h"
#include "app/no_clock_or_dice.h"
#include "platform/rounded_math.h"

namespace dizirar8 {

void DiziRar8::DrawFlower() {
    SceneState& s = m_state;
    s.Pi = 4 * rounded_atan(1.0);
    s.FlowerX = s.TipX;
    s.FlowerY = s.TipY;
    FillColor = random_color_1_to_15();  // one fill for all 21 petals
    s.Radius = 8;
    for (int ring = 3; ring <= 9; ring += 3) {
        // Seven angles 0, 0.52, ..., 3.12 by repeated addition; the petals lie on a
        // circle of diameter Radius through the point 6 left of the tip.
        for (double t = 0; t <= s.Pi; t += 0.52) {
            s.RoundRadius = RoundToInteger(s.Radius * rounded_cos(t));
            s.PetalX = s.RoundRadius * rounded_cos(t);                  // kept unrounded
            s.PetalY = RoundToInteger(s.RoundRadius * rounded_sin(t));  // rounded
            DrawWidth = 1;
            // x is worked out in 64 bits, y as a 32-bit sum.
            const auto x = static_cast<float>(s.FlowerX + s.PetalX - 6);
            const float y = s.FlowerY + s.PetalY;
            Circle(x, y, 9, random_color_0_to_14());
            DrawStyle = kDotted;
            Circle(x, y, 9);
            PumpEvents();
            TimeOut();
            PumpEvents();
        }
        PumpEvents();
        s.Radius = static_cast<std::int16_t>(s.Radius + 9);
    }
    FillStyle = kFillSolid;
    FillColor = random_color_0_to_14();
    Circle(s.FlowerX + 8, s.FlowerY, 7, random_color_0_to_14());
}

}  // namespace dizirar8
