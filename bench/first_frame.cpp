// Start-up time of the real program: from just before it is started to the moment its
// first picture is visible on the X server's root window, over a number of starts.
// One row of the screen through the captions is read back every half millisecond; the
// first frame has arrived when that row differs from the bare root's. After each start
// the program is ended with SIGTERM and the bare root awaited again.
//
// usage: bench_first_frame [-n RUNS] PROGRAM   (DISPLAY names the server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/monotonic.h"

namespace {

using dizirar8::monotonic_now;

constexpr double kRunTimeout = 10.0;
constexpr long kPollNanos = 500000;

void nap() {
    const timespec ts{0, kPollNanos};
    nanosleep(&ts, nullptr);
}

// One row of the root window's pixels.
class RowProbe {
public:
    RowProbe(Display* display, int y) : m_display(display), m_y(y) {
        m_width = DisplayWidth(display, DefaultScreen(display));
    }

    std::vector<char> read() const {
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), 0, m_y, m_width, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        std::vector<char> row(image->data, image->data + image->bytes_per_line);
        XDestroyImage(image);
        return row;
    }

private:
    Display* m_display;
    int m_y;
    int m_width;
};

pid_t start(const char* program) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execlp(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Seconds from start to first frame; nothing when the picture never came.
std::optional<double> one_start(const char* program, const RowProbe& probe, const std::vector<char>& bare) {
    const double started = monotonic_now();
    const pid_t pid = start(program);
    if (pid < 0) return std::nullopt;
    std::optional<double> seen;
    while (monotonic_now() - started < kRunTimeout) {
        if (probe.read() != bare) {
            seen = monotonic_now() - started;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
        nap();
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The root must be bare again before the next start is timed.
    const double ended = monotonic_now();
    while (probe.read() != bare && monotonic_now() - ended < kRunTimeout) nap();
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    int opt;
    while ((opt = getopt(argc, argv, "n:")) != -1) {
        if (opt != 'n') return 2;
        runs = std::max(1, std::atoi(optarg));
    }
    if (optind + 1 != argc) {
        std::fprintf(stderr, "usage: bench_first_frame [-n RUNS] PROGRAM\n");
        return 2;
    }
    const char* program = argv[optind];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_first_frame: cannot open the display\n");
        return 1;
    }
    // The canvas of 640 x 480 units is fitted whole and centred; the captions' row lies
    // 15 units below its top, so the red label crosses it on any background colour.
    const int screen = DefaultScreen(display);
    const double width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    const double scale = std::min(width / 640.0, height / 480.0);
    const int row = static_cast<int>((height - 480.0 * scale) / 2.0 + 15.0 * scale);
    const RowProbe probe(display, row);
    const std::vector<char> bare = probe.read();

    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const auto seconds = one_start(program, probe, bare);
        if (!seconds) {
            std::fprintf(stderr, "bench_first_frame: run %d: no picture within %.0f s\n", run, kRunTimeout);
            return 1;
        }
        std::fprintf(stderr, "run %d: first frame after %.1f ms\n", run, *seconds * 1e3);
        times.push_back(*seconds);
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    std::printf("first frame: %zu starts at %dx%d: median %.1f ms, min %.1f ms, max %.1f ms\n", n,
                static_cast<int>(width), static_cast<int>(height), median * 1e3, times.front() * 1e3,
                times.back() * 1e3);
    XCloseDisplay(display);
    return 0;
}
