// The program: the show on the real screen. It takes no arguments and reads nothing.
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>

#include "app/leaf_pol.h"
#include "surface/system/end_signals.h"
#include "surface/system/monotonic.h"
#include "surface/system/services.h"
#include "surface/x11/x11_window.h"

int main() {
    using namespace dizirar8;
    // A display that goes away is noticed on the connection; the write that finds it
    // gone must not end the program before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    EndSignals::install();
    wake_on_time();

    auto opened = X11Window::open(nullptr);
    if (const auto* why = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "dizirar8: cannot open the display: %s\n", why->c_str());
        return 1;
    }
    X11Window& window = *std::get<std::unique_ptr<X11Window>>(opened);
    SystemServices services;
    try {
        LEAF_POL::Main(window, services);
    } catch (const EndOfShow&) {
        // The show ended on user input; the window's cleanup is all that is left.
    }
    if (window.failure()) {
        std::fprintf(stderr, "dizirar8: %s\n", window.failure()->c_str());
        return 1;
    }
    return 0;
}
