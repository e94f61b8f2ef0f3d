// Start-up: load the show window, place it, scale it, show it, run the show.
#include "app/leaf_pol.h"

#include "app/dizirar8.h"
#include "app/no_clock_or_dice.h"

namespace dizirar8::LEAF_POL {

void Main(Driver& platform, Services& services) {
    SceneState state;
    DiziRar8 window(platform, services, state);
    // A second copy of the program ends here, before anything is shown.
    if (!window.load_window()) return;
    // 640 x 453 1/3 pixels at 96 dots per inch: the bounds while not maximized.
    window.set_bounds(0, 0, 9600, 6800);
    window.Scale(-320, 240, 320, -240);
    window.Show();
    window.begin();
}

}  // namespace dizirar8::LEAF_POL
