// SIGIO as a flag.
#include "platform/posix/readable_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace dizirar8 {

namespace {

// Set before watching begins: what came before is not known.
volatile sig_atomic_t g_pending = 1;

void note_readable(int) {
    g_pending = 1;
}

}  // namespace

bool ReadableSignal::watch(int fd) {
    struct sigaction action {};
    action.sa_handler = note_readable;
    sigemptyset(&action.sa_mask);
    // The interrupted calls go on; the waits that cannot (sleeps, polls) go round
    // again, as they do for any handler.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGIO, &action, nullptr) != 0) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETOWN, ::getpid()) != 0 || ::fcntl(fd, F_SETFL, flags | O_ASYNC) != 0) {
        // Without the flag nothing signals; the handler stays, harmless.
        return false;
    }
    g_pending = 1;
    return true;
}

void ReadableSignal::unwatch(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_ASYNC);
}

bool ReadableSignal::pending() {
    return g_pending != 0;
}

bool ReadableSignal::take() {
    const bool was = g_pending != 0;
    g_pending = 0;
    return was;
}

}  // namespace dizirar8
