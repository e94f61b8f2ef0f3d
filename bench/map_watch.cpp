// Waits for a window of a given name to be mapped on the X server's screen, and ends
// the moment it is: told by the server's MapNotify rather than found by polling, so
// that a script can act within a millisecond of the window appearing.
//
// usage: bench_map_watch NAME   (DISPLAY names the server)
// Prints "watching" once it watches, then exits 0 when the window is mapped, or 1 when
// the server goes or nothing is mapped within a minute.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kTimeoutMillis = 60000;

bool named(Display* display, Window window, const char* name) {
    char* found = nullptr;
    const bool same =
        XFetchName(display, window, &found) != 0 && found != nullptr && std::strcmp(found, name) == 0;
    if (found != nullptr) XFree(found);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_map_watch NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_map_watch: cannot open the display\n");
        return 1;
    }
    // Top-level windows are mapped as children of the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && named(display, event.xmap.window, argv[1])) return 0;
        }
        if (poll(&connection, 1, kTimeoutMillis) <= 0) return 1;
    }
}
