// The program's start-up module: its entry and the scene state every pass shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace dizirar8 {

class Driver;
class Services;

// The working values of the show. They start at zero (or empty), are never reset,
// and carry over from one pass of the cycle to the next. Widths matter: the show's
// geometry is worked out in exactly these sizes.
struct SceneState {
    // Where the pointer was first seen; empty until then.
    std::optional<float> LastX, LastY;

    // The vine directions, entries 1 to 36; entry 0 is never used.
    std::array<float, 37> DirX{}, DirY{};
    std::array<float, 37> BaseX{}, BaseY{};
    // The ring of hearts and flowers, entries 1 to 32 of 0 to 144.
    std::array<float, 145> RingX{}, RingY{};

    float TipX = 0, TipY = 0;
    double PtX = 0, PtY = 0;
    std::int16_t Radius = 0;
    float FlowerX = 0, FlowerY = 0;
    double PetalX = 0;
    std::int16_t PetalY = 0;
    // Always a whole number; a float because a vine's random turns make it one.
    float Idx = 0;
    std::int16_t RoundRadius = 0;
    double Pi = 0;
    double Delay = 0;
};

namespace LEAF_POL {

// Loads the show window, places and scales it, shows it and runs the show until the
// window closes. A second copy of the program returns at once without a window.
void Main(Driver& window, Services& services);

}  // namespace LEAF_POL

}  // namespace dizirar8
