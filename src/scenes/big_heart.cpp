// The big heart: a white disc, a red heart filled stroke by stroke from its tip up,
// and a small flower between its lobes.
#include <cmath>

#include "app/dizirar8.h"
#include "app/no_clock_or_dice.h"
#include "platform/rounded_math.h"

namespace dizirar8 {

void DiziRar8::DrawBigHeart() {
    SceneState& s = m_state;
    FillColor = PaletteColor(15);
    DrawStyle = kSolid;
    Circle(0, 0, 138);
    WaitABit();

    s.Pi = 22.0 / 7.0;
    DrawWidth = 3;
    DrawStyle = kSolid;
    s.Radius = 100;
    const double horizontal_scale = 100;
    // 158 angles from -Pi/2 by steps of 0.01; the sums stop short of 0 itself.
    for (double t = -s.Pi / 2; t <= 0; t += 0.01) {
        s.PtY = s.Radius * rounded_cos(2 * t) * std::sqrt(std::abs(rounded_sin(t)));
        s.PtX = horizontal_scale * rounded_sin(2 * t) * std::sqrt(std::abs(rounded_cos(t)));
        Line(0, 0, static_cast<float>(s.PtX), static_cast<float>(s.PtY), PaletteColor(12));
        PumpEvents();
        Line(0, 0, static_cast<float>(-s.PtX), static_cast<float>(s.PtY), PaletteColor(12));
        PumpEvents();
    }
    PumpEvents();
    TimeOut();

    DrawStyle = kDotted;
    DrawWidth = 1;
    FillStyle = kFillSolid;
    FillColor = random_color_1_to_15();  // one fill for all seven petals
    TimeOut();
    TimeOut();
    TimeOut();

    s.Radius = 25;
    for (double t = 0; t <= s.Pi; t += 0.52) {
        s.RoundRadius = RoundToInteger(s.Radius * rounded_cos(t));
        s.PtX = s.RoundRadius * rounded_cos(t);
        s.PtY = s.RoundRadius * rounded_sin(t);
        Circle(static_cast<float>(s.PtX - 12), static_cast<float>(s.PtY + 32), 12, random_color_0_to_14());
    }
    PumpEvents();
    DrawStyle = kDotted;
    FillColor = random_color_0_to_14();
    // Placed from the seventh petal's offset, which PtX and PtY still hold.
    Circle(static_cast<float>(s.PtX - 25), static_cast<float>(s.PtY + 32), 7, random_color_0_to_14());
    for (int i = 0; i < 5; ++i) TimeOut();
    PumpEvents();
}

}  // namespace dizirar8
