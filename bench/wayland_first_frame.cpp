// Start-up time of the real program on a Wayland compositor: from just before it is
// started to the frame of the first output that first shows its picture, over a number
// of starts. One row of the output through the captions is copied again and again
// (wlroots' screen-copy protocol, which gives each copied frame the time it was shown);
// the first frame has arrived when that row differs from the bare output's. After each
// start the program is ended with SIGTERM and the bare output awaited again.
//
// usage: bench_wayland_first_frame [-n RUNS] -- COMMAND...   (WAYLAND_DISPLAY names it)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// Bounds two waits in each start: for the picture to appear, and for the bare row to come back
// once the program has ended.
constexpr double kRunTimeout = 10.0;

// one_start subtracts this clock's reading from the time the compositor gives a frame, so the
// figures hold only where both count from the same origin.
double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Filled by the registry and output handlers while main makes its roundtrips; a null pointer or a
// width of 0 afterwards means the compositor did not offer that part. The handlers and RowProbe
// keep its address, so it must outlive them.
struct Globals {
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    zwlr_screencopy_manager_v1* copier = nullptr;
    int width = 0, height = 0;
};

void output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                 std::int32_t) {
    // An output may announce several modes; only the one in use gives the size of the picture.
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* g = static_cast<Globals*>(data);
    g->width = width;
    g->height = height;
}

// Bound at version 1, the output sends only geometry and mode. The other entries are filled
// because libwayland aborts on an event whose handler is null, which would matter if the bound
// version were raised.
const wl_output_listener kOutputListener{
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   const char*, const char*, std::int32_t) {},
    .mode = output_mode,
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, std::int32_t) {},
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {}};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && g->output == nullptr) {
        g->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        // Added before control returns to the dispatcher, so the mode event that follows the bind
        // finds its handler.
        wl_output_add_listener(g->output, &kOutputListener, g);
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        g->copier = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    }
}

const wl_registry_listener kRegistryListener{.global = global,
                                             .global_remove = [](void*, wl_registry*, std::uint32_t) {}};

// One row of the output, copied into a buffer of our own.
class RowProbe {
public:
    RowProbe(wl_display* display, const Globals& g, int y) : m_display(display), m_g(g), m_y(y) {}

    // The row's pixels and the time its frame was shown; empty when the copy failed.
    std::optional<std::pair<std::vector<char>, double>> read() {
        Copy copy;
        // The first 0 leaves the pointer out of the copy, so moving the mouse over the row cannot
        // pass for the program's picture.
        zwlr_screencopy_frame_v1* frame =
            zwlr_screencopy_manager_v1_capture_output_region(m_g.copier, 0, m_g.output, 0, m_y, m_g.width, 1);
        // Static because libwayland keeps the pointer to the table, not a copy; what belongs to
        // one call travels through the data pointer to `copy`.
        static const zwlr_screencopy_frame_v1_listener listener{
            .buffer =
                [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                   std::uint32_t height, std::uint32_t stride) {
                    auto* c = static_cast<Copy*>(data);
                    c->format = format;
                    c->width = static_cast<int>(width);
                    c->height = static_cast<int>(height);
                    c->stride = static_cast<int>(stride);
                },
            .flags = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t) {},
            .ready =
                [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t hi, std::uint32_t lo,
                   std::uint32_t nsec) {
                    auto* c = static_cast<Copy*>(data);
                    // The seconds come in two 32-bit halves: hi 1 and lo 5 make 4294967301. The
                    // widening must come before the shift, as shifting a 32-bit value by 32 is
                    // undefined.
                    c->shown = static_cast<double>((static_cast<std::uint64_t>(hi) << 32) | lo) + nsec * 1e-9;
                    c->done = true;
                },
            .failed =
                [](void* data, zwlr_screencopy_frame_v1*) {
                    auto* c = static_cast<Copy*>(data);
                    // Sets `done` too, so that whichever loop is waiting ends; `done` alone
                    // therefore does not mean success.
                    c->failed = c->done = true;
                }};
        zwlr_screencopy_frame_v1_add_listener(frame, &listener, &copy);
        while (copy.stride == 0 && !copy.done) {
            if (wl_display_dispatch(m_display) < 0) return std::nullopt;
        }
        // No copy has been asked for yet, so being done here can only mean failure.
        if (copy.done) {
            zwlr_screencopy_frame_v1_destroy(frame);
            return std::nullopt;
        }
        const std::size_t bytes =
            static_cast<std::size_t>(copy.stride) * static_cast<std::size_t>(copy.height);
        // m_bytes starts at 0, so the first read makes the buffer and later reads of the same size
        // reuse it.
        if (bytes != m_bytes) make_buffer(bytes, copy);
        zwlr_screencopy_frame_v1_copy(frame, m_buffer);
        while (!copy.done) {
            if (wl_display_dispatch(m_display) < 0) return std::nullopt;
        }
        zwlr_screencopy_frame_v1_destroy(frame);
        if (copy.failed) return std::nullopt;
        const char* row = static_cast<const char*>(m_memory);
        // Returned as a copy because the next read overwrites the shared memory.
        return std::make_pair(std::vector<char>(row, row + copy.stride), copy.shown);
    }

private:
    struct Copy {
        std::uint32_t format = 0;
        int width = 0, height = 0, stride = 0;
        bool done = false, failed = false;
        double shown = 0;
    };

    void make_buffer(std::size_t bytes, const Copy& copy) {
        if (m_buffer != nullptr) {
            wl_buffer_destroy(m_buffer);
            // Needs the old size, which is why m_bytes is updated only at the end.
            munmap(m_memory, m_bytes);
        }
        const int fd = memfd_create("first-frame-row", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
        m_memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        wl_shm_pool* pool = wl_shm_create_pool(m_g.shm, fd, static_cast<std::int32_t>(bytes));
        m_buffer = wl_shm_pool_create_buffer(pool, 0, copy.width, copy.height, copy.stride, copy.format);
        // The buffer keeps the pool's memory alive, and the mapping outlasts the closed
        // descriptor, so neither handle is needed further.
        wl_shm_pool_destroy(pool);
        close(fd);
        m_bytes = bytes;
    }

    wl_display* m_display;
    const Globals& m_g;
    int m_y;
    wl_buffer* m_buffer = nullptr;
    void* m_memory = nullptr;
    std::size_t m_bytes = 0;
};

pid_t start(char** command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        signal(SIGINT, SIG_DFL);
        // An ignored signal stays ignored across exec; the default is restored so that one_start's
        // SIGTERM can end the program.
        signal(SIGTERM, SIG_DFL);
        execvp(command[0], command);
        // Leaves without running the parent's exit handlers or flushing its copied stdio buffers a
        // second time.
        _exit(127);
    }
    return pid;
}

// Seconds from start to the first frame with the program's picture; nothing when the
// picture never came.
std::optional<double> one_start(char** command, RowProbe& probe, const std::vector<char>& bare) {
    // Read before the fork, so process creation and loading count towards the figure.
    const double started = now_seconds();
    const pid_t pid = start(command);
    if (pid < 0) return std::nullopt;
    std::optional<double> seen;
    while (now_seconds() - started < kRunTimeout) {
        const auto row = probe.read();
        if (row && row->first != bare) {
            // Takes the frame's own time, not the moment the copy arrived: started at 100.000,
            // shown at 100.180 and read at 100.190 gives 0.180 s.
            seen = row->second - started;
            break;
        }
        // The child is already reaped here, so returning at once keeps the kill below from
        // reaching a process id that is no longer ours.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The output must be bare again before the next start is timed.
    const double ended = now_seconds();
    for (;;) {
        const auto row = probe.read();
        // A failed copy does not count as bare; the loop tries again until the time limit.
        if ((row && row->first == bare) || now_seconds() - ended > kRunTimeout) break;
    }
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    int opt;
    while ((opt = getopt(argc, argv, "n:")) != -1) {
        if (opt != 'n') return 2;
        // atoi gives 0 for text that is no number, which becomes one run.
        runs = std::max(1, std::atoi(optarg));
    }
    if (optind >= argc) {
        std::fprintf(stderr, "usage: bench_wayland_first_frame [-n RUNS] -- COMMAND...\n");
        return 2;
    }
    // Runs to the end of argv, whose closing null pointer is the terminator execvp needs.
    char** command = argv + optind;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_wayland_first_frame: cannot connect to the compositor\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    // The first roundtrip brings the globals, whose handler binds the output; the second brings
    // that output's mode. With one alone the width could still be 0.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (g.shm == nullptr || g.output == nullptr || g.copier == nullptr || g.width <= 0) {
        std::fprintf(stderr, "bench_wayland_first_frame: the compositor offers no output to copy from\n");
        return 1;
    }
    // The canvas of 640 x 480 units is fitted whole and centred; the captions' row lies
    // 15 units below its top, so the red label crosses it on any background colour.
    const double scale = std::min(g.width / 640.0, g.height / 480.0);
    // At 1920 x 1080 the scale is 2.25 with no margin above, giving 33.75 and so row 33; at 1080 x
    // 1920 it is 1.6875 with a margin of 555, giving row 580.
    const int row = static_cast<int>((g.height - 480.0 * scale) / 2.0 + 15.0 * scale);
    RowProbe probe(display, g, row);
    // Every start is judged against this one reading, so anything else that changes the row later
    // would count as the picture.
    const auto bare = probe.read();
    if (!bare) {
        std::fprintf(stderr, "bench_wayland_first_frame: the compositor copies nothing\n");
        return 1;
    }

    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        const auto seconds = one_start(command, probe, bare->first);
        // One failed start ends the whole measurement with no summary.
        if (!seconds) {
            std::fprintf(stderr, "bench_wayland_first_frame: run %d: no picture within %.0f s\n", run,
                         kRunTimeout);
            return 1;
        }
        std::fprintf(stderr, "run %d: first frame after %.1f ms\n", run, *seconds * 1e3);
        times.push_back(*seconds);
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // With 20 starts this is the mean of sorted entries 9 and 10; runs is at least 1, so the list
    // is not empty.
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    std::printf("first frame (Wayland): %zu starts at %dx%d: median %.1f ms, min %.1f ms, max %.1f ms\n", n,
                g.width, g.height, median * 1e3, times.front() * 1e3, times.back() * 1e3);
    wl_display_disconnect(display);
    return 0;
}
