// SIGTERM, SIGINT and SIGHUP as the system closing the show's window: the handlers
// note the signal and make a pipe readable, which every wait of a screen backend
// watches, so that a signal at any moment ends the show at once and through its usual
// way out (the cursor restored, the window gone); the program then ends by that same
// signal, as its parent asked. A second one during the tidy-up ends it at once.
// SIGQUIT keeps its default.
//
// A wait inside a library that cannot watch the pipe (a flush to an X server that has
// stopped reading, a reply it never sends) is cut short by shutting down the
// connection it waits on the moment a signal comes: the server then lets go of
// everything the program had there (the window, the hidden cursor), and the library
// returns with the connection broken. Where there is nothing yet to tidy up (while
// connecting), a signal ends the program there and then.
#pragma once

namespace dizirar8 {

class EndSignals {
public:
    // Installs the handlers; false (with errno) when the pipe cannot be made.
    static bool install();
    // Whether one of the signals has come since install().
    static bool received();
    // The first of the signals that came; 0 while none has.
    static int which();
    // Readable from the first of the signals on, for good; -1 before install().
    static int fd();

    // While on, a signal ends the program at once, by that signal, without a word:
    // for spells with nothing to tidy up, spent in waits that cannot watch the pipe.
    // A signal that came before it was turned on ends the program there.
    static void end_at_once(bool on);
    // A socket to shut down the moment a signal comes (-1 for none), so that a library
    // waiting on it returns. Cleared before the socket is closed, so that the number
    // cannot name another file by then.
    static void cut_on_signal(int socket);

    // When a signal came: its default action restored and the signal raised again, so
    // that the program ends by it; returns only when none came. For the very end,
    // once everything that can be tidied up is.
    static void end_by_signal();
};

}  // namespace dizirar8
