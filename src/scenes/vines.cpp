// The vine pass: fifty vines of seven 20-unit segments with paired leaves, each
// ending in a flower.
#include "scenes/vines.h"

#include <cmath>
#include <cstddef>

#include "app/dizirar8.h"
#include "app/no_clock_or_dice.h"
#include "platform/rounded_math.h"

namespace dizirar8 {

float fold_direction(float Idx) {
    if (Idx > 33) Idx = Idx - 6;
    if (Idx < 3) Idx = Idx + 7;
    return Idx;
}

void DiziRar8::GrowVines() {
    SceneState& s = m_state;

    // The direction table: 36 vectors of length 20, from 180 degrees clockwise in
    // 12-degree steps. The angle is a 32-bit float counted down by 32-bit additions;
    // in those sums the 16th angle comes out exactly 0 and the 36th exactly equal to
    // the end angle, so both are included.
    const double pi = 4.0 * rounded_atan(1.0);
    const float pi32 = static_cast<float>(pi);
    s.Radius = 20;
    int k = 0;
    const float end_angle = static_cast<float>(-static_cast<double>(pi32) - static_cast<double>(pi32) / 3);
    const float step = static_cast<float>(-2 * static_cast<double>(pi32) / 30);
    for (float a = pi32; a >= end_angle; a += step) {
        k = k + 1;
        s.PtX = s.Radius * rounded_cos(static_cast<double>(a));
        s.PtY = s.Radius * rounded_sin(static_cast<double>(a));
        s.DirX[k] = static_cast<float>(s.PtX);
        s.DirY[k] = static_cast<float>(s.PtY);
        s.BaseX[k] = 0;
        s.BaseY[k] = 0;
        PumpEvents();
    }

    for (int vine = 1; vine <= 50; ++vine) {
        PumpEvents();
        s.Idx = 8;  // nearly straight up
        s.TipX = static_cast<float>(std::floor(NextRandom() * 560.0) - 280);
        s.TipY = static_cast<float>(std::floor(NextRandom() * 350.0) - 260);
        for (int segment = 1; segment <= 7; ++segment) {
            DrawStyle = kSolid;
            ForeColor = PaletteColor(6);
            FillColor = PaletteColor(2);
            FillStyle = kFillSolid;

            // A turn of -5 to +5 twelve-degree steps, each equally likely.
            s.Idx = s.Idx + static_cast<float>(std::floor(NextRandom() * 11.0)) - 5;
            s.Idx = fold_direction(s.Idx);
            const auto i = static_cast<std::size_t>(s.Idx);

            // Every coordinate is the 32-bit sum of the tip and a table entry.
            Line(s.TipX + s.BaseX[i], s.TipY + s.BaseY[i], s.TipX + s.DirX[i], s.TipY + s.DirY[i]);
            Line(s.TipX + s.DirX[i - 2], s.TipY + s.DirY[i - 2], s.TipX + s.DirX[i + 2],
                 s.TipY + s.DirY[i + 2]);
            TimeOut();
            DrawStyle = kDotted;
            Circle(s.TipX + s.DirX[i - 2], s.TipY + s.DirY[i - 2], 6);
            Circle(s.TipX + s.DirX[i + 2], s.TipY + s.DirY[i + 2], 6);
            TimeOut();
            DrawStyle = kSolid;

            s.TipX = s.TipX + s.DirX[i];
            s.TipY = s.TipY + s.DirY[i];
        }
        PumpEvents();
        TimeOut();
        DrawFlower();
    }
}

}  // namespace dizirar8
