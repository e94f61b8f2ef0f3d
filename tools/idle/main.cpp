// dizirar8-idle: starts the show when the session has been idle for the timeout, and
// again at each idle after the user came back. One thread, one wait on every
// descriptor: the idle source's, the session bus's, the signals' (the show's end among
// them) and the hold timer's; it wakes only for those.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "autostart.h"
#include "bus.h"
#include "choice.h"
#include "mutter_source.h"
#include "options.h"
#include "voice.h"
#include "watcher.h"
#include "wayland_source.h"
#include "x11_source.h"

// Runs the watcher: main() reads the options, then prints a text, changes the autostart entry or
// enters watch(). There one idle source is picked and its edges go to the Watcher, whose returned
// Step is carried out by starting the show or setting the hold timer. What becomes of the show,
// the holds and the timer is told to the Watcher in turn, so it alone decides what comes next. The
// lock is named after the chosen source, so it can be taken only once there is one.
extern char** environ;

namespace {

using namespace dizirar8::idle;

constexpr std::array k_end_signals{SIGTERM, SIGINT, SIGHUP};
// How long a show asked to end may take before it is killed.
constexpr int k_show_end_ms = 2000;

std::string own_path() {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "dizirar8-idle";
    // readlink() writes no terminating zero, so the length has to come from its result. The
    // fallback above has no slash, which makes find_show() use the PATH.
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // Null for a number without a name, hence the test below; signal 9 reads "was killed by
        // signal 9 (SIGKILL)".
        const char* name = sigabbrev_np(sig);
        return "was killed by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// The show as a child: the watcher's environment, default signals.
class ShowChild {
public:
    explicit ShowChild(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }
    bool running() const { return m_pid > 0; }

    // 0, or the errno of a show that could not be run at all.
    int start() {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The signal mask is inherited by a child. Without an empty one the show would start with
        // SIGTERM blocked, as watch() has it, and end() could only kill it.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, so the SIGPIPE that watch() ignores must be
        // put back for the show.
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string argv0 = m_path;
        char* argv[] = {argv0.data(), nullptr};
        // Only the bare name from find_show() is looked up on the PATH; a name with a slash is run
        // as it stands.
        const bool search = m_path.find('/') == std::string::npos;
        const int r = search ? posix_spawnp(&m_pid, m_path.c_str(), nullptr, &attributes, argv, environ)
                             : posix_spawn(&m_pid, m_path.c_str(), nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        // The pid is not defined after a failed spawn, and running(), reap() and end() take any
        // positive value for a living show.
        if (r != 0) m_pid = -1;
        return r;
    }

    // The show's wait status once it has ended, reaped.
    std::optional<int> reap() {
        // Without a show m_pid is -1, which waitpid() would take to mean any child.
        if (m_pid <= 0) return std::nullopt;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return std::nullopt;
        // Once reaped, the number may be given to another process, so it must be forgotten before
        // anything can signal it.
        m_pid = -1;
        return status;
    }

    // Asks the show to end and waits for it, watching `signals` for its end; kills
    // it if it takes too long.
    void end(int signals) {
        // Also keeps kill() from being called with -1, which would signal every process this user
        // may signal.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        // At most 2000 / 50 = 40 rounds. SIGCHLD cuts a poll short, so a show that ends quickly is
        // reaped at once; a round cut short still counts as 50 ms.
        for (int waited = 0; waited < k_show_end_ms && !reap(); waited += 50) {
            pollfd fd{signals, POLLIN, 0};
            poll(&fd, 1, 50);
            signalfd_siginfo info{};
            // Empties the signalfd, or the next poll would return immediately. What is read is
            // dropped: reap() asks waitpid() and does not need the signal.
            while (read(signals, &info, sizeof info) == sizeof info) {
            }
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // May block, since SIGKILL cannot be caught or ignored; it leaves no zombie behind.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    std::string m_path;
    pid_t m_pid = -1;
};

// Ends this process by `sig`, as whoever sent it asked.
[[noreturn]] void die_by(int sig) {
    // The signal is blocked and read through the signalfd until now, so it needs both its default
    // action and unblocking to end the process. The parent then sees a death by signal, not an
    // exit status.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if the signal did not end the process; uses the shell's convention, such as 128
    // + 15 = 143 for SIGTERM.
    _exit(128 + sig);
}

// One shot, as the interval stays zero; a new call replaces the earlier time. 90500 ms becomes 90
// s and 500000000 ns, and a duration of 0 disarms the timer.
void set_timer(int timer, Milliseconds duration) {
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    due.it_value.tv_nsec = static_cast<long>(duration.count() % 1000) * 1'000'000;
    timerfd_settime(timer, 0, &due, nullptr);
}

int watch(const IdleOptions& options) {
    const Voice voice{options.verbose};
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : k_end_signals) sigaddset(&handled, sig);
    sigaddset(&handled, SIGCHLD);
    // Blocked before the signalfd exists, since a signal that is not blocked would take its
    // default action instead of waiting to be read.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    // A write to a closed connection then fails with EPIPE, which can be reported, instead of
    // ending the watcher.
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking because the readers loop until nothing is left; close-on-exec so that the show
    // does not inherit it.
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    const int hold_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (signals < 0 || hold_timer < 0) {
        voice.say(std::string("cannot wait for signals or time: ") + std::strerror(errno));
        return 1;
    }

    std::unique_ptr<SessionBus> bus;
    std::string no_bus;
    if (auto opened = SessionBus::open(voice);
        auto* got = std::get_if<std::unique_ptr<SessionBus>>(&opened)) {
        bus = std::move(*got);
    } else {
        no_bus = std::get<std::string>(opened);
    }

    // The first source the session offers.
    std::unique_ptr<WaylandSource> wayland;
    // Remembers the attempt, not its success: two kinds ask for the compositor, and a failed
    // connection must not be tried a second time.
    bool wayland_tried = false;
    const auto compositor = [&]() -> WaylandSource* {
        if (!wayland_tried) wayland = WaylandSource::connect();
        wayland_tried = true;
        return wayland.get();
    };
    std::unique_ptr<X11Source> x11;
    std::string no_x11;
    const auto kind = choose_source([&](SourceKind kind) {
        switch (kind) {
            case SourceKind::ExtIdleNotifier:
                return compositor() != nullptr && compositor()->offers_ext();
            case SourceKind::KdeIdle:
                return compositor() != nullptr && compositor()->offers_kde();
            case SourceKind::MutterIdleMonitor:
                return bus && bus->has_owner("org.gnome.Mutter.IdleMonitor");
            case SourceKind::X11ScreenSaver:
                // Asked last, so no_x11 holds a reason whenever the message for no source at all
                // needs it.
                x11 = X11Source::connect(no_x11);
                return x11 != nullptr;
        }
        return false;
    });
    if (!kind) {
        // A connection that is still here means the compositor was reached but offered neither
        // protocol.
        std::string why = wayland ? "the Wayland compositor has no idle protocol"
                                  : "no Wayland compositor (WAYLAND_DISPLAY)";
        why += bus ? ", no GNOME idle monitor" : ", no session bus";
        voice.say("no idle source: " + why + ", and " + no_x11);
        return 1;
    }
    // Declared after `bus` and so destroyed before it, while the connection that the Mutter source
    // has its slots on is still there.
    std::unique_ptr<IdleSource> source;
    std::optional<std::string> fault;
    switch (*kind) {
        case SourceKind::ExtIdleNotifier:
        case SourceKind::KdeIdle:
            fault = wayland->start(*kind == SourceKind::ExtIdleNotifier, options.timeout);
            source = std::move(wayland);
            break;
        case SourceKind::MutterIdleMonitor: {
            auto mutter = std::make_unique<MutterSource>(bus->bus());
            fault = mutter->start(options.timeout);
            source = std::move(mutter);
            break;
        }
        case SourceKind::X11ScreenSaver:
            fault = x11->start(options.timeout);
            source = std::move(x11);
            break;
    }
    // Closes a compositor connection that was opened only to ask; after the move above it is
    // already empty.
    wayland.reset();
    if (fault) {
        voice.say(*fault);
        return 1;
    }
    // One watcher per session: a second (autostart and the user unit both on) would
    // not see the inhibits the first one serves.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        const std::string path = std::string(runtime) + "/" + lock_file_name(source->where());
        // The descriptor is left open on purpose, as closing it would give up the lock.
        // Close-on-exec matters too: a show that inherited it would keep the lock after the
        // watcher ended.
        const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            voice.say("another dizirar8-idle watches the " + source->where() + " already");
            return 0;
        }
        // Held, or not to be had at all (no lock is no reason not to watch), until the end.
    }
    voice.note("idle from " + std::string(source_name(*kind)) + " on the " + source->where() + ", after " +
               format_duration(options.timeout));
    if (!bus) {
        // Not fatal: the Wayland and X11 sources work without the bus, so every later use of `bus`
        // is guarded.
        voice.say(no_bus + "; inhibits over D-Bus are not seen");
    } else if (bus->serve_screen_saver()) {
        voice.note("serving org.freedesktop.ScreenSaver for inhibits");
    } else {
        voice.note("org.freedesktop.ScreenSaver is the desktop's: asking it before a show");
    }

    ShowChild show(
        find_show(own_path(), [](const std::string& path) { return access(path.c_str(), X_OK) == 0; }));
    Watcher watcher;
    // A show that cannot start says so once, until one has run again.
    bool failure_said = false;

    const auto start_show = [&] {
        // Holds are asked for at the moment of starting, the source's own first and the desktop's
        // only if that gives none. A refusal is told to the Watcher just like a failed start, so
        // that it does not count on a running show.
        std::optional<std::string> hold = source->held();
        if (!hold && bus) hold = bus->desktop_hold();
        if (hold) {
            voice.note("idle, no show: " + *hold);
            watcher.on_show_refused();
            return;
        }
        if (const int error = show.start(); error != 0) {
            if (!failure_said) voice.say("cannot run " + show.path() + ": " + std::strerror(error));
            failure_said = true;
            watcher.on_show_refused();
            return;
        }
        voice.note("idle: the show starts (" + show.path() + ")");
        watcher.on_show_started();
        if (bus) bus->set_active(true);
    };
    const auto apply = [&](Watcher::Step step) {
        switch (step) {
            case Watcher::Step::Nothing:
                break;
            case Watcher::Step::StartShow:
                start_show();
                break;
            case Watcher::Step::ArmHold:
                // The full timeout again, so with a timeout of 10m the show comes ten minutes
                // after the timer is armed, not at once.
                set_timer(hold_timer, options.timeout);
                break;
            case Watcher::Step::CancelHold:
                set_timer(hold_timer, Milliseconds(0));
                break;
        }
    };
    if (bus) {
        // Can run from inside bus->process(), and uses the locals of watch() by reference, so it
        // must not be called once they are gone.
        bus->on_hold_lifted = [&] {
            const Watcher::Step step = watcher.on_hold_lifted();
            if (step == Watcher::Step::ArmHold) voice.note("nothing holds the show off now");
            apply(step);
        };
    }
    // For faults that end the watcher: the show is ended first, or it would run on with nobody to
    // reap it. Returns the exit status for watch().
    const auto fail = [&](const std::string& why) {
        voice.say(why);
        show.end(signals);
        return 1;
    };

    std::vector<Edge> edges;
    for (;;) {
        // Comes before the wait, because sd-bus may already have read messages into its own queue
        // during an earlier call, and the descriptor would not wake poll() for those.
        if (bus) {
            if (auto gone = bus->process()) return fail(*gone);
        }
        if (auto gone = source->prepare()) return fail(*gone);
        std::array<pollfd, 4> fds{};
        std::size_t count = 0;
        fds[count++] = pollfd{signals, POLLIN, 0};
        fds[count++] = pollfd{hold_timer, POLLIN, 0};
        // A source without a descriptor, such as Mutter's, gets no slot, and this index then
        // belongs to the bus. That is why fd() is tested again wherever it is used.
        const std::size_t source_at = count;
        if (source->fd() >= 0) fds[count++] = pollfd{source->fd(), POLLIN, 0};
        const std::size_t bus_at = count;
        if (bus) fds[count++] = pollfd{bus->fd(), bus->events(), 0};
        int wait_ms = -1;
        // Edges or a fault already queued, for instance by bus->process() above, will not make any
        // descriptor readable, so the poll must not sleep.
        if (source->has_pending()) {
            wait_ms = 0;
        } else if (bus) {
            if (const auto bus_timeout = bus->timeout()) {
                // poll() takes an int, so a longer limit is cut; the loop then merely wakes early
                // and asks again.
                wait_ms = static_cast<int>(std::min<long long>(bus_timeout->count(), INT_MAX));
            }
        }
        if (poll(fds.data(), count, wait_ms) < 0 && errno != EINTR) {
            return fail(std::string("cannot wait: ") + std::strerror(errno));
        }

        const bool readable =
            source_at < count && source->fd() >= 0 && (fds[source_at].revents & POLLIN) != 0;
        edges.clear();
        // Called even when nothing is readable, as a source may have only queued edges to hand
        // over.
        if (auto gone = source->dispatch(readable, edges)) return fail(*gone);
        // A hangup counts only when no data came with it, so the last events are dispatched before
        // the loss is reported.
        if (source->fd() >= 0 && (fds[source_at].revents & (POLLHUP | POLLERR)) != 0 && !readable) {
            return fail("lost the " + source->where());
        }
        for (const Edge edge : edges) {
            if (edge == Edge::Idle) {
                voice.note("idle");
                apply(watcher.on_idle());
            } else {
                voice.note("input");
                apply(watcher.on_active());
            }
        }
        // Lets sd-bus notice the closed connection now and report it in this turn.
        if (bus && bus_at < count && (fds[bus_at].revents & (POLLHUP | POLLERR)) != 0) {
            if (auto gone = bus->process()) return fail(*gone);
        }

        signalfd_siginfo info{};
        while (read(signals, &info, sizeof info) == sizeof info) {
            const int sig = static_cast<int>(info.ssi_signo);
            // SIGCHLD serves only to wake the poll; the show is reaped below.
            if (sig == SIGCHLD) continue;
            voice.note(std::string("ended by SIG") + sigabbrev_np(sig));
            // Before dying, since the show is a separate process and would outlive the watcher.
            show.end(signals);
            die_by(sig);
        }
        if (const auto status = show.reap()) {
            watcher.on_show_ended();
            if (bus) bus->set_active(false);
            // A clean end clears failure_said, a failing status is reported only while it is
            // unset, and a death by signal is reported each time. A show that exits with 1 at
            // three idles in a row gives one line.
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
                failure_said = false;
                voice.note("the show ended");
            } else if (WIFEXITED(*status)) {
                if (!failure_said) {
                    voice.say("the show " + describe_status(*status) +
                              "; it is tried again at the next idle");
                }
                failure_said = true;
            } else {
                voice.say("the show " + describe_status(*status));
            }
        }
        std::uint64_t expirations = 0;
        // Asks the timer itself instead of its poll result: a timer disarmed or set anew earlier
        // in this turn has no expiry to read, so a cancelled hold cannot start a show.
        if (read(hold_timer, &expirations, sizeof expirations) == sizeof expirations) {
            apply(watcher.on_hold_expired());
        }
    }
}

int set_autostart(const IdleOptions& options) {
    const auto path = user_autostart_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const Voice voice;
    if (!path) {
        voice.say("cannot tell where the autostart folder is: neither XDG_CONFIG_HOME nor HOME is set");
        return 1;
    }
    if (options.action == IdleOptions::Action::Enable) {
        std::vector<std::string> command{own_path()};
        // Written only when given, so an entry without it follows the program's default.
        if (options.timeout_given)
            command.insert(command.end(), {"--timeout", format_duration(options.timeout)});
        if (const auto error = write_entry(*path, autostart_entry(command))) {
            voice.say(*error);
            return 1;
        }
        std::printf("dizirar8-idle starts at login: %s\n", path->c_str());
        return 0;
    }
    // An entry of the same name for every user is hidden for this one; otherwise
    // the user's own entry goes.
    for (const std::string& system : system_autostart_paths(std::getenv("XDG_CONFIG_DIRS"))) {
        if (access(system.c_str(), F_OK) != 0) continue;
        // Written over the user's own entry, if there is one. One hidden entry is enough for all
        // the system folders, hence the return at the first match.
        if (const auto error = write_entry(*path, hidden_autostart_entry())) {
            voice.say(*error);
            return 1;
        }
        std::printf("dizirar8-idle no longer starts at login: %s hides %s\n", path->c_str(), system.c_str());
        return 0;
    }
    // A missing entry is fine, so disabling twice succeeds.
    if (unlink(path->c_str()) != 0 && errno != ENOENT) {
        voice.say("cannot remove " + *path + ": " + std::strerror(errno));
        return 1;
    }
    std::printf("dizirar8-idle no longer starts at login\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parse_options(args);
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        std::fprintf(stderr, "dizirar8-idle: %s; %s\n", error->message.c_str(), usage().c_str());
        // 2 marks a bad command line, apart from the 1 that failures at run time give.
        return 2;
    }
    const IdleOptions& options = std::get<IdleOptions>(parsed);
    switch (options.action) {
        case IdleOptions::Action::Help:
            std::puts(help_text().c_str());
            return 0;
        case IdleOptions::Action::Version:
            std::puts(version_text().c_str());
            return 0;
        case IdleOptions::Action::Enable:
        case IdleOptions::Action::Disable:
            return set_autostart(options);
        case IdleOptions::Action::Watch:
            break;
    }
    return watch(options);
}
