// bench_real_pass.exe: one whole pass of the real show on the Win32 window and the real
// clock, as dizirar8.scr /s runs it (the system timer at 1 ms, the same waits), through
// a window that forwards every call and notes how late each wait returns; the window
// is closed after the first Pause. Prints one line: the pass's wall time against the
// 54.025 s its waits take, the moments the big heart's WaitABit and the Pause began
// against the sum of the waits before them, its processor time, the time spent between
// the waits, and the waits' lateness. Under Wine it shows what Wine's timers give.
//
// usage: bench_real_pass.exe [--lateness FILE]
//   FILE gets each TimeOut's lateness in milliseconds, one a line, in the pass's order.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/leaf_pol.h"
#include "pass_figures.h"
#include "platform/driver.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_services.h"

namespace {

using namespace dizirar8;
using namespace dizirar8::bench;

// The waits of one pass: 1,881 TimeOuts of 0.025 s, one WaitABit of 2 s, one Pause of 5 s.
constexpr double kWaitedSeconds = 54.025;
constexpr double kTimeOutSeconds = 0.025;

double process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& t) {
        return static_cast<double>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) *
               1e-7;
    };
    return value(kernel) + value(user);
}

// Forwards everything to the show's window and measures the waits.
class MeasuringWindow : public TimedBackend {
public:
    explicit MeasuringWindow(Backend& screen) : TimedBackend(screen, performance_seconds) {}

    void show_cursor(bool shown) override {
        // The first call is the first step of begin: the pass starts here.
        if (!shown && m_start == 0) {
            m_start = performance_seconds();
            m_start_cpu = process_cpu_seconds();
        }
        m_screen.show_cursor(shown);
    }
    bool poll(InputSink& sink) override {
        const double start = performance_seconds();
        const bool at_once = m_screen.poll(sink);
        m_pumping += performance_seconds() - start;
        return at_once;
    }
    void present() override {
        const double start = performance_seconds();
        m_screen.present();
        m_pushing += performance_seconds() - start;
    }

    bool wait(double deadline, Wait which) override {
        const double start = performance_seconds();
        // A pumping wait is asked for again after each wake: its first call is its start.
        if (which == Wait::WaitABit && m_wait_a_bit_at == 0) {
            m_wait_a_bit_at = start - m_start;
            m_waited_before_wait_a_bit = m_waited;
        }
        if (which == Wait::Pause && m_pause_at == 0) {
            m_pause_at = start - m_start;
            m_waited_before_pause = m_waited;
        }
        m_screen.wait(deadline, which);
        const double now = performance_seconds();
        m_waiting += now - start;
        if (which == Wait::TimeOut) {
            m_late.timeouts.push_back(now - deadline);
            m_waited += kTimeOutSeconds;
            return true;
        }
        if (now < deadline) return true;
        m_late.pumping.push_back(now - deadline);
        m_waited += which == Wait::Pause ? 5.0 : 2.0;
        if (which == Wait::Pause && m_end == 0) {
            m_end = now;
            m_end_cpu = process_cpu_seconds();
            m_screen.close();
        }
        return true;
    }

    bool pass_complete() const { return m_end > 0; }

    void report() const {
        const double wall = m_end - m_start;
        const double cpu = m_end_cpu - m_start_cpu;
        std::printf("pass %.3f s = %.4f x %.3f s", wall, wall / kWaitedSeconds, kWaitedSeconds);
        std::printf(
            "; WaitABit began at %.3f s (waits before it %.3f s), Pause at %.3f s (waits before it %.3f s)",
            m_wait_a_bit_at, m_waited_before_wait_a_bit, m_pause_at, m_waited_before_pause);
        std::printf("; cpu %.3f s = %.2f%% of one core", cpu, 100.0 * cpu / wall);
        std::printf("; %.3f s between waits (drawing calls %.3f s, pumping %.3f s); pushing %.3f s",
                    wall - m_waiting, m_drawing, m_pumping, m_pushing);
        m_late.print_timeouts();
        std::printf("; pumping waits late by %.3f and %.3f ms", 1e3 * percentile(m_late.pumping, 0.0),
                    1e3 * percentile(m_late.pumping, 1.0));
        m_late.print_earliest();
    }

    void write_lateness(const char* path) const { m_late.write(path); }

    // True when a wait returned before its target.
    bool any_early() const { return m_late.any_early(); }

private:
    Lateness m_late;
    double m_start = 0, m_end = 0;
    double m_start_cpu = 0, m_end_cpu = 0;
    double m_waiting = 0;
    double m_pumping = 0, m_pushing = 0;
    double m_waited = 0;
    double m_wait_a_bit_at = 0, m_waited_before_wait_a_bit = 0;
    double m_pause_at = 0, m_waited_before_pause = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const char* lateness_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lateness") == 0 && i + 1 < argc) {
            lateness_path = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_real_pass.exe [--lateness FILE]\n");
            return 2;
        }
    }
    auto opened = open_full_screen();
    if (const auto* why = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "bench_real_pass: %s\n", why->c_str());
        return 1;
    }
    Win32Show& show = std::get<Win32Show>(opened);
    const FineTimer timer;
    MeasuringWindow host(*show.window);
    Driver driver(host, *show.services);
    return run_pass(driver, *show.services, host, lateness_path);
}
