// What the benches of one real pass share, on every platform: the drawing timed as it
// goes through, and the waits' lateness with its figures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/leaf_pol.h"
#include "platform/backend.h"
#include "platform/driver.h"
#include "platform/surface.h"

namespace dizirar8::bench {

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

inline double sum(const std::vector<double>& values) {
    double total = 0;
    for (const double v : values) total += v;
    return total;
}

// Forwards the drawing to the screen's surface and adds up the time it takes on the
// clock `now` (seconds).
class TimedSurface : public Surface {
public:
    TimedSurface(Surface& inner, double& spent, double (*now)())
        : m_inner(inner), m_spent(spent), m_now(now) {}

    void draw(const DrawCall& call) override {
        const double start = m_now();
        m_inner.draw(call);
        m_spent += m_now() - start;
    }

private:
    Surface& m_inner;
    double& m_spent;
    double (*m_now)();
};

// A screen's window with its drawing timed: forwards what a pass does not measure, and
// leaves the measured calls (the cursor, polls, presents, waits) to the bench's own.
class TimedBackend : public Backend {
public:
    TimedBackend(Backend& screen, double (*now)())
        : m_screen(screen), m_surface(screen.surface(), m_drawing, now) {}

    void open(const WindowDesign& design) override { m_screen.open(design); }
    void set_corners(float x1, float y1, float x2, float y2) override {
        m_screen.set_corners(x1, y1, x2, y2);
    }
    void show() override { m_screen.show(); }
    void close() override { m_screen.close(); }
    bool is_open() const override { return m_screen.is_open(); }
    Surface& surface() override { return m_surface; }
    std::optional<std::string> failure() const override { return m_screen.failure(); }

protected:
    Backend& m_screen;
    double m_drawing = 0;  // seconds spent in drawing calls

private:
    TimedSurface m_surface;
};

// How late the waits returned, in seconds: every TimeOut, and the pumping waits that
// reached their end.
struct Lateness {
    std::vector<double> timeouts, pumping;

    // The TimeOuts' figures, as one part of the report's line.
    void print_timeouts() const {
        std::printf("; %zu TimeOuts late by median %.3f ms, p99 %.3f ms, max %.3f ms, %.3f s in all",
                    timeouts.size(), 1e3 * percentile(timeouts, 0.5), 1e3 * percentile(timeouts, 0.99),
                    1e3 * percentile(timeouts, 1.0), sum(timeouts));
    }
    // The earliest return, as the last part of the report's line.
    void print_earliest() const {
        const double early =
            std::min(timeouts.empty() ? 0.0 : *std::min_element(timeouts.begin(), timeouts.end()),
                     pumping.empty() ? 0.0 : *std::min_element(pumping.begin(), pumping.end()));
        std::printf("; earliest return %+.3f ms past its target\n", 1e3 * early);
    }
    // Each TimeOut's lateness in milliseconds, one a line, into `path`.
    void write(const char* path) const {
        if (std::FILE* out = std::fopen(path, "w")) {
            for (const double late : timeouts) std::fprintf(out, "%.4f\n", late * 1e3);
            std::fclose(out);
        }
    }
    // True when a wait returned before its target.
    bool any_early() const {
        auto early = [](double late) { return late < 0; };
        return std::any_of(timeouts.begin(), timeouts.end(), early) ||
               std::any_of(pumping.begin(), pumping.end(), early);
    }
};

// Runs one pass of the show through `driver` on `host`, a window that measures it and
// closes after the first Pause; prints its report and writes the lateness file if
// asked. The exit status: 1, with one line said, when the pass did not run through or
// a wait ended early.
template <class Host>
int run_pass(Driver& driver, Services& services, const Host& host, const char* lateness_path) {
    try {
        LEAF_POL::Main(driver, services);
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

}  // namespace dizirar8::bench
