// The program: the show on the real screen. It takes no arguments and reads nothing.
#include <cstdio>

#include "app/leaf_pol.h"
#include "surface/host.h"
#include "surface/sdl_host.h"

int main() {
    dizirar8::SdlHost host;
    if (auto error = host.open()) {
        std::fprintf(stderr, "dizirar8: cannot open the display: %s\n", error->c_str());
        return 1;
    }
    try {
        dizirar8::LEAF_POL::Main(host);
    } catch (const dizirar8::EndOfShow&) {
        // The show ended on user input; the host's cleanup below is all that is left.
    }
    if (auto error = host.window_failure()) {
        std::fprintf(stderr, "dizirar8: cannot open the display: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
