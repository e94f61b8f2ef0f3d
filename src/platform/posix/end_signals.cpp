// The end signals' handlers and their pipe.
#include "platform/posix/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace dizirar8 {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_at_once = 0;
volatile sig_atomic_t g_cut = -1;
int g_pipe[2] = {-1, -1};

// The default action back for every end signal, then `sig` again, unblocked: the
// program ends by it. Safe in a handler.
[[noreturn]] void die_by(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kEndSignals) ::sigaction(s, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(sig);
    // Only when the signal is ignored from outside the program, which it cannot be here.
    ::_exit(128 + sig);
}

extern "C" void note_end_signal(int sig) {
    const int saved = errno;
    if (g_at_once != 0) die_by(sig);
    if (g_received == 0) g_received = sig;
    // From now on the next one ends the program at once, whatever the tidy-up waits on.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kEndSignals) ::sigaction(s, &action, nullptr);
    if (g_cut >= 0) ::shutdown(g_cut, SHUT_RDWR);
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
    // The other end signals wait while one is handled: the handler sets them back to
    // their defaults, and a second must find that done.
    sigemptyset(&action.sa_mask);
    for (const int sig : kEndSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (const int sig : kEndSignals) {
        if (::sigaction(sig, &action, nullptr) != 0) return false;
    }
    return true;
}

bool EndSignals::received() {
    return g_received != 0;
}

int EndSignals::which() {
    return g_received;
}

int EndSignals::fd() {
    return g_pipe[0];
}

void EndSignals::end_at_once(bool on) {
    g_at_once = on ? 1 : 0;
    if (on && g_received != 0) die_by(g_received);
}

void EndSignals::cut_on_signal(int socket) {
    g_cut = socket;
    // A signal that came before there was a socket to cut finds it cut now.
    if (socket >= 0 && g_received != 0) ::shutdown(socket, SHUT_RDWR);
}

void EndSignals::end_by_signal() {
    if (g_received != 0) die_by(g_received);
}

}  // namespace dizirar8
