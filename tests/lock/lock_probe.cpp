// Takes the single-instance lock as the show does, through the real program's
// services, for the display of the window system named by its one argument ("x11",
// the default, or "wayland"), and says whether the show would start: "runs", holding
// the lock until a signal ends it, "another copy runs" with status 3, or, when the
// show would refuse to start for want of a safe lock, "refused" with status 1 and the
// show's one line on stderr.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/posix/system_services.h"

int main(int argc, char** argv) {
    using namespace dizirar8;
    const bool wayland = argc > 1 && std::string_view(argv[1]) == "wayland";
    SystemServices services(lock_file_name(wayland ? WindowSystem::Wayland : WindowSystem::X11));
    if (const auto why = services.lock_refused()) {
        std::puts("refused");
        std::fprintf(stderr, "dizirar8: %s\n", why->c_str());
        return 1;
    }
    if (services.PreviousInstanceRunning()) {
        std::puts("another copy runs");
        return 3;
    }
    std::puts("runs");
    std::fflush(stdout);
    for (;;) ::pause();
}
