// SIGTERM, SIGINT and SIGHUP as the system closing the show's window: the handlers
// only note the signal and make a pipe readable, which every wait of a screen backend
// watches, so that a signal at any moment ends the show at once and through its usual
// way out (the cursor restored, the window gone, status 0). SIGQUIT keeps its default.
#pragma once

namespace dizirar8 {

class EndSignals {
public:
    // Installs the handlers; false (with errno) when the pipe cannot be made.
    static bool install();
    // Whether one of the signals has come since install().
    static bool received();
    // Readable from the first of the signals on, for good; -1 before install().
    static int fd();
};

}  // namespace dizirar8
