// One whole pass of the real show on the real screen and the real clock: the show runs
// on the X11 window through a backend that forwards every call and notes how late each
// wait returns, and closes the window after the first Pause. Prints one line with the pass's
// wall time against the waits' own 54.025 s, its processor time, the X server's over
// the same interval (given its process id), peak resident memory and the waits'
// lateness.
//
// With --wayland the same pass runs on the show's Wayland surfaces ($WAYLAND_DISPLAY)
// instead, the server's processor time then the compositor's.
//
// With --sleeps-only it opens no window and makes the pass's 1,881 short waits with
// nothing between them, through the same sleep: how late the machine itself wakes a
// program, the floor under the figures of a real pass; given margins in milliseconds,
// it makes them once for each, woken that much early and watching the clock for the
// rest ("learnt": the program's own way, as early as the kernel has lately been late in a
// quarter of its wakes).
//
// usage: bench_real_pass [--wayland] [--server-pid PID] [--lateness FILE] | --sleeps-only [MS|learnt...]
//   FILE gets each TimeOut's lateness in milliseconds, one a line, in the pass's order.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/leaf_pol.h"
#include "pass_figures.h"
#include "platform/driver.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/posix/system_services.h"
#include "platform/x11/x11.h"
#ifdef BENCH_REAL_PASS_WAYLAND
#include "platform/wayland/wayland.h"
#endif

namespace {

using namespace dizirar8;
using namespace dizirar8::bench;

// The waits of one pass: 1,881 TimeOuts of 0.025 s, one WaitABit of 2 s, one Pause of 5 s.
constexpr double kWaitedSeconds = 54.025;
constexpr int kTimeOuts = 1881;
constexpr double kTimeOutSeconds = 0.025;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

// User plus system time of another process, from /proc; negative when unreadable.
double other_cpu_seconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields are counted after its ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Forwards everything to the screen and measures the waits; closes the window once the
// first Pause is over, which ends the cycle at its next test.
class MeasuringWindow : public TimedBackend, public Services {
public:
    MeasuringWindow(Backend& screen, Services& services, long server_pid)
        : TimedBackend(screen, monotonic_now), m_services(services), m_server_pid(server_pid) {}

    void show_cursor(bool shown) override {
        // The first call is the first step of begin: the pass starts here.
        if (!shown && m_start_wall == 0) {
            m_start_wall = monotonic_now();
            m_start_cpu = process_cpu_seconds();
            if (m_server_pid > 0) m_start_server_cpu = other_cpu_seconds(m_server_pid);
        }
        m_screen.show_cursor(shown);
    }
    bool poll(InputSink& sink) override {
        const double start = monotonic_now();
        const bool at_once = m_screen.poll(sink);
        m_pumping += monotonic_now() - start;
        return at_once;
    }
    void present() override {
        // The drawing kept since the last push is done here.
        const double start = monotonic_now();
        m_screen.present();
        m_pushing += monotonic_now() - start;
    }

    float NextRandom() override { return m_services.NextRandom(); }
    void SeedRandom() override { m_services.SeedRandom(); }
    bool PreviousInstanceRunning() override { return m_services.PreviousInstanceRunning(); }
    double monotonic_seconds() override { return m_services.monotonic_seconds(); }

    bool wait(double deadline, Wait which) override {
        const double start = monotonic_now();
        m_screen.wait(deadline, which);
        const double now = monotonic_now();
        m_waiting += now - start;
        if (which == Wait::TimeOut) {
            m_late.timeouts.push_back(now - deadline);
            return true;
        }
        // A pumping wait returns at input too; the one that reached its end is timed.
        if (now < deadline) return true;
        m_late.pumping.push_back(now - deadline);
        if (which == Wait::Pause && m_end_wall == 0) {
            m_end_wall = now;
            m_end_cpu = process_cpu_seconds();
            if (m_server_pid > 0) m_end_server_cpu = other_cpu_seconds(m_server_pid);
            m_screen.close();
        }
        return true;
    }

    bool pass_complete() const { return m_end_wall > 0; }

    void report() const {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double wall = m_end_wall - m_start_wall;
        const double cpu = m_end_cpu - m_start_cpu;
        std::printf("pass %.3f s = %.4f x %.3f s; cpu %.3f s = %.2f%% of one core", wall,
                    wall / kWaitedSeconds, kWaitedSeconds, cpu, 100.0 * cpu / wall);
        if (m_server_pid > 0 && m_start_server_cpu >= 0 && m_end_server_cpu >= 0) {
            const double server = m_end_server_cpu - m_start_server_cpu;
            std::printf("; server cpu %.3f s = %.2f%% of one core", server, 100.0 * server / wall);
        }
        std::printf("; %.3f s between waits (drawing calls %.3f s, pumping %.3f s); pushing %.3f s",
                    wall - m_waiting, m_drawing, m_pumping, m_pushing);
        std::printf("; peak rss %.1f MB", usage.ru_maxrss / 1024.0);
        m_late.print_timeouts();
        std::printf("; pumping waits late by max %.3f ms", 1e3 * percentile(m_late.pumping, 1.0));
        m_late.print_earliest();
    }

    void write_lateness(const char* path) const { m_late.write(path); }

    // True when a wait returned before its target.
    bool any_early() const { return m_late.any_early(); }

private:
    Services& m_services;
    long m_server_pid;
    Lateness m_late;
    double m_pumping = 0;
    double m_pushing = 0;
    double m_waiting = 0;
    double m_start_wall = 0, m_end_wall = 0;
    double m_start_cpu = 0, m_end_cpu = 0;
    double m_start_server_cpu = -1, m_end_server_cpu = -1;
};

// The pass's 1,881 short waits for each way of ending them, taken in turn so that each
// way meets the same spells of the machine: `margins` are how long before the target
// each stops sleeping and watches the clock.
void sleeps_only(const std::vector<double>& margins) {
    wake_on_time();
    const std::size_t ways = margins.size();
    std::vector<std::vector<double>> late(ways);
    std::vector<double> cpu(ways, 0.0), wall(ways, 0.0);
    for (int i = 0; i < kTimeOuts; ++i) {
        for (std::size_t w = 0; w < ways; ++w) {
            const double start_cpu = process_cpu_seconds();
            const double start = monotonic_now();
            const double target = start + kTimeOutSeconds;
            sleep_until_monotonic(target, nullptr, margins[w]);
            const double end = monotonic_now();
            late[w].push_back(end - target);
            wall[w] += end - start;
            cpu[w] += process_cpu_seconds() - start_cpu;
        }
    }
    for (std::size_t w = 0; w < ways; ++w) {
        char early[64];
        if (margins[w] < 0) {
            std::snprintf(early, sizeof early, "the kernel's lateness in a quarter of its recent wakes");
        } else {
            std::snprintf(early, sizeof early, "%.3f ms", margins[w] * 1e3);
        }
        std::printf(
            "%d sleeps of %.3f s woken early by %s: %.3f s = %.4f x %.3f s; cpu %.3f s = %.2f%% of one "
            "core; late by median %.3f ms, p99 %.3f ms, max %.3f ms, %.3f s in all\n",
            kTimeOuts, kTimeOutSeconds, early, wall[w], wall[w] / (kTimeOuts * kTimeOutSeconds),
            kTimeOuts * kTimeOutSeconds, cpu[w], 100.0 * cpu[w] / wall[w], 1e3 * percentile(late[w], 0.5),
            1e3 * percentile(late[w], 0.99), 1e3 * percentile(late[w], 1.0), sum(late[w]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    long server_pid = 0;
    const char* lateness_path = nullptr;
    bool wayland = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wayland") == 0) {
            wayland = true;
        } else if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) {
            server_pid = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--lateness") == 0 && i + 1 < argc) {
            lateness_path = argv[++i];
        } else if (std::strcmp(argv[i], "--sleeps-only") == 0 && i == 1) {
            std::vector<double> margins;
            // "learnt" for the program's own way: the kernel's lateness in a quarter of its recent wakes.
            for (int k = 2; k < argc; ++k) {
                margins.push_back(std::strcmp(argv[k], "learnt") == 0 ? kLearnt
                                                                      : std::strtod(argv[k], nullptr) / 1e3);
            }
            if (margins.empty()) margins.push_back(kLearnt);
            sleeps_only(margins);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: bench_real_pass [--wayland] [--server-pid PID] [--lateness FILE] | --sleeps-only "
                         "[MS|learnt...]\n");
            return 2;
        }
    }
    EndSignals::install();
    wake_on_time();
    std::unique_ptr<Backend> opened_screen;
    std::string why_not;
    if (wayland) {
#ifdef BENCH_REAL_PASS_WAYLAND
        auto opened = open_wayland_window();
        if (auto* screen = std::get_if<WaylandScreen>(&opened)) {
            opened_screen = std::move(screen->window);
        } else {
            why_not = std::get<std::string>(opened);
        }
#else
        why_not = "built without Wayland";
#endif
    } else {
        auto opened = open_x11_window();
        if (auto* screen = std::get_if<std::unique_ptr<Backend>>(&opened)) {
            opened_screen = std::move(*screen);
        } else {
            why_not = std::get<std::string>(opened);
        }
    }
    if (!opened_screen) {
        std::fprintf(stderr, "bench_real_pass: cannot open the display: %s\n", why_not.c_str());
        return 1;
    }
    Backend& screen = *opened_screen;
    SystemServices services(lock_file_name(wayland ? WindowSystem::Wayland : WindowSystem::X11));
    MeasuringWindow host(screen, services, server_pid);
    Driver driver(host, host);
    return run_pass(driver, host, host, lateness_path);
}
