// The end signals' handlers and their pipe.
#include "surface/system/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace dizirar8 {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_received = 0;
int g_pipe[2] = {-1, -1};

extern "C" void note_end_signal(int) {
    const int saved = errno;
    g_received = 1;
    // One byte is enough: nobody reads it, so the pipe stays readable.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool EndSignals::install() {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = note_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
    return true;
}

bool EndSignals::received() {
    return g_received != 0;
}

int EndSignals::fd() {
    return g_pipe[0];
}

}  // namespace dizirar8
