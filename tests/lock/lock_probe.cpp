// Takes the single-instance lock as the show does, through the real program's
// services, and says whether the show would start: "runs", holding the lock until a
// signal ends it, or "another copy runs" with status 3. What the services say on
// stderr goes to stderr unchanged.
#include <unistd.h>

#include <cstdio>

#include "surface/system/services.h"

int main() {
    dizirar8::SystemServices services;
    if (services.PreviousInstanceRunning()) {
        std::puts("another copy runs");
        return 3;
    }
    std::puts("runs");
    std::fflush(stdout);
    for (;;) ::pause();
}
