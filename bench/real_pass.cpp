// One whole pass of the real show on the real screen and the real clock: the show runs
// on the X11 window through a window that forwards every call and notes how late each
// wait returns, and closes the window after the first Pause. Prints one line with the pass's
// wall time against the waits' own 54.025 s, its processor time, the X server's over
// the same interval (given its process id), peak resident memory and the waits'
// lateness.
//
// With --sleeps-only it opens no window and makes the pass's 1,881 short waits with
// nothing between them, through the same sleep: how late the machine itself wakes a
// program, the floor under the figures of a real pass; given margins in milliseconds,
// it makes them once for each, woken that much early and watching the clock for the
// rest ("learnt": the program's own way, as early as the kernel has lately been late in a
// quarter of its wakes).
//
// usage: bench_real_pass [--server-pid PID] [--lateness FILE] | --sleeps-only [MS|learnt...]
//   FILE gets each TimeOut's lateness in milliseconds, one a line, in the pass's order.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/leaf_pol.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/posix/services.h"
#include "platform/x11/x11_window.h"

namespace {

using namespace dizirar8;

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

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double v : values) total += v;
    return total;
}

// Forwards the drawing to the screen's surface and adds up the time it takes.
class TimedSurface : public Surface {
public:
    TimedSurface(Surface& inner, double& spent) : m_inner(inner), m_spent(spent) {}

    void draw(const DrawCall& call) override {
        const double start = monotonic_now();
        m_inner.draw(call);
        m_spent += monotonic_now() - start;
    }

private:
    Surface& m_inner;
    double& m_spent;
};

// Forwards everything to the screen and measures the waits; unloads the window once the
// first Pause is over, which ends the cycle at its next test.
class MeasuringWindow : public PlatformWindow, public Services {
public:
    MeasuringWindow(X11Window& screen, Services& services, long server_pid)
        : m_screen(screen),
          m_services(services),
          m_server_pid(server_pid),
          m_surface(screen.surface(), m_drawing) {}

    void load(EventHandlers& handlers, const WindowDesign& design) override {
        m_screen.load(handlers, design);
    }
    void set_bounds(int top, int left, int width, int height) override {
        m_screen.set_bounds(top, left, width, height);
    }
    void Scale(float x1, float y1, float x2, float y2) override { m_screen.Scale(x1, y1, x2, y2); }
    void Show() override { m_screen.Show(); }
    void Unload() override { m_screen.Unload(); }
    bool is_open() const override { return m_screen.is_open(); }
    Surface& surface() override { return m_surface; }

    void ShowCursor(std::int32_t show) override {
        // The first call is the first step of begin: the pass starts here.
        if (show == 0 && m_start_wall == 0) {
            m_start_wall = monotonic_now();
            m_last_return = m_start_wall;
            m_start_cpu = process_cpu_seconds();
            if (m_server_pid > 0) m_start_server_cpu = other_cpu_seconds(m_server_pid);
        }
        m_screen.ShowCursor(show);
    }
    int PumpEvents() override {
        const double start = monotonic_now();
        const int open = m_screen.PumpEvents();
        m_pumping += monotonic_now() - start;
        return open;
    }

    float NextRandom() override { return m_services.NextRandom(); }
    void SeedRandom() override { m_services.SeedRandom(); }
    float ClockSeconds() override { return m_services.ClockSeconds(); }
    bool PreviousInstanceRunning() override { return m_services.PreviousInstanceRunning(); }
    double monotonic_seconds() override {
        // Every wait reads the clock first: what ran since the last wait returned is the
        // drawing that lengthens the pass.
        const double now = m_services.monotonic_seconds();
        if (m_last_return > 0) {
            m_between_waits += now - m_last_return;
            m_last_return = 0;
        }
        return now;
    }

    void wait_starts(Wait which) override {
        m_current = which;
        // The push before the wait, in which the drawing kept since the last one is done.
        const double start = monotonic_now();
        m_screen.wait_starts(which);
        m_pushing += monotonic_now() - start;
    }
    void sleep_until(double deadline) override {
        m_screen.sleep_until(deadline);
        m_last_return = monotonic_now();
        m_timeout_late.push_back(m_last_return - deadline);
    }
    void pump_until(double deadline) override {
        m_screen.pump_until(deadline);
        const double now = monotonic_now();
        m_last_return = now;
        m_pumping_late.push_back(now - deadline);
        if (m_current == Wait::Pause && m_end_wall == 0) {
            m_end_wall = now;
            m_end_cpu = process_cpu_seconds();
            if (m_server_pid > 0) m_end_server_cpu = other_cpu_seconds(m_server_pid);
            m_screen.Unload();
        }
    }

    bool pass_complete() const { return m_end_wall > 0; }

    void report() const {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double wall = m_end_wall - m_start_wall;
        const double cpu = m_end_cpu - m_start_cpu;
        const double early = std::min(
            m_timeout_late.empty() ? 0.0 : *std::min_element(m_timeout_late.begin(), m_timeout_late.end()),
            m_pumping_late.empty() ? 0.0 : *std::min_element(m_pumping_late.begin(), m_pumping_late.end()));
        std::printf("pass %.3f s = %.4f x %.3f s; cpu %.3f s = %.2f%% of one core", wall,
                    wall / kWaitedSeconds, kWaitedSeconds, cpu, 100.0 * cpu / wall);
        if (m_server_pid > 0 && m_start_server_cpu >= 0 && m_end_server_cpu >= 0) {
            const double server = m_end_server_cpu - m_start_server_cpu;
            std::printf("; X server cpu %.3f s = %.2f%% of one core", server, 100.0 * server / wall);
        }
        std::printf(
            "; %.3f s between waits (drawing calls %.3f s, pumping %.3f s); pushing before the waits %.3f s",
            m_between_waits, m_drawing, m_pumping, m_pushing);
        std::printf("; peak rss %.1f MB", usage.ru_maxrss / 1024.0);
        std::printf("; %zu TimeOuts late by median %.3f ms, p99 %.3f ms, max %.3f ms, %.3f s in all",
                    m_timeout_late.size(), 1e3 * percentile(m_timeout_late, 0.5),
                    1e3 * percentile(m_timeout_late, 0.99), 1e3 * percentile(m_timeout_late, 1.0),
                    sum(m_timeout_late));
        std::printf("; pumping waits late by max %.3f ms", 1e3 * percentile(m_pumping_late, 1.0));
        std::printf("; earliest return %+.3f ms past its target\n", 1e3 * early);
    }

    void write_lateness(const char* path) const {
        if (std::FILE* out = std::fopen(path, "w")) {
            for (const double late : m_timeout_late) std::fprintf(out, "%.4f\n", late * 1e3);
            std::fclose(out);
        }
    }

    // True when a wait returned before its target.
    bool any_early() const {
        auto early = [](double late) { return late < 0; };
        return std::any_of(m_timeout_late.begin(), m_timeout_late.end(), early) ||
               std::any_of(m_pumping_late.begin(), m_pumping_late.end(), early);
    }

private:
    X11Window& m_screen;
    Services& m_services;
    long m_server_pid;
    Wait m_current = Wait::TimeOut;
    std::vector<double> m_timeout_late;
    std::vector<double> m_pumping_late;
    double m_drawing = 0;
    double m_pumping = 0;
    double m_pushing = 0;
    TimedSurface m_surface;
    double m_last_return = 0;
    double m_between_waits = 0;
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) {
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
                         "usage: bench_real_pass [--server-pid PID] [--lateness FILE] | --sleeps-only "
                         "[MS|learnt...]\n");
            return 2;
        }
    }
    EndSignals::install();
    wake_on_time();
    auto opened = X11Window::open(nullptr);
    if (const auto* why = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "bench_real_pass: cannot open the display: %s\n", why->c_str());
        return 1;
    }
    X11Window& screen = *std::get<std::unique_ptr<X11Window>>(opened);
    SystemServices services(lock_file_name(WindowSystem::X11));
    MeasuringWindow host(screen, services, server_pid);
    try {
        LEAF_POL::Main(host, host);
    } catch (const EndOfShow&) {
        std::fprintf(stderr, "bench_real_pass: the show ended on input before the pass was over\n");
        return 1;
    }
    if (!host.pass_complete()) {
        std::fprintf(stderr, "bench_real_pass: the window closed before the pass was over\n");
        return 1;
    }
    host.report();
    if (lateness_path != nullptr) host.write_lateness(lateness_path);
    if (host.any_early()) {
        std::fprintf(stderr, "bench_real_pass: a wait ended before its target\n");
        return 1;
    }
    return 0;
}
