// The least any program that shows this show on X11 the way dizirar8 does can cost:
// the pass's waits in their order (1,800 short ones, 2 s, 81 short ones, 5 s), each
// short one ended by the program's own sleep and started by a push of a small square
// of its own picture, as each of the show's strokes is pushed; nothing is drawn. It
// runs until a signal ends it, for cpu_use.sh to measure beside the show.
//
// usage: bench_push_floor [--no-push]   (--no-push: the waits alone, no window)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "platform/posix/end_signals.h"
#include "platform/posix/monotonic.h"
#include "platform/x11/connection.h"
#include "platform/x11/picture.h"

namespace {

using namespace dizirar8;

constexpr int kSquare = 50;  // device pixels, about what one stroke changes at 1080p
constexpr double kTimeOutSeconds = 0.025;

struct Window {
    std::unique_ptr<X11Connection> x;
    xcb_window_t id = 0;
    std::unique_ptr<X11Picture> picture;
};

// A plain window over the whole screen with a picture to push from; the reason when
// there is none.
std::variant<Window, std::string> open_window() {
    auto opened = X11Connection::open(nullptr);
    if (auto* why = std::get_if<std::string>(&opened)) return *why;
    Window w;
    w.x = std::move(std::get<std::unique_ptr<X11Connection>>(opened));
    xcb_connection_t* c = w.x->get();
    const xcb_screen_t* screen = w.x->screen();
    w.id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                      nullptr);
    xcb_map_window(c, w.id);
    w.picture = std::make_unique<X11Picture>(*w.x);
    const auto format = w.x->pixel_format(screen, screen->root_visual, screen->root_depth);
    if (!format) return "the screen's colours are not TrueColor";
    if (auto why = w.picture->allocate(w.id, screen->root_depth, *format, screen->width_in_pixels,
                                       screen->height_in_pixels))
        return *why;
    // The picture written once, as the show clears its own: memory never written costs
    // the server a fault at each page it first reads.
    auto* pixels = static_cast<std::uint32_t*>(w.picture->pixels());
    std::fill(pixels, pixels + static_cast<std::size_t>(w.picture->width()) * w.picture->height(),
              0xff808080u);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const bool push = !(argc > 1 && std::strcmp(argv[1], "--no-push") == 0);
    if (argc > 2 || (argc == 2 && push)) {
        std::fprintf(stderr, "usage: bench_push_floor [--no-push]\n");
        return 2;
    }
    EndSignals::install();
    wake_on_time();
    Window w;
    if (push) {
        auto opened = open_window();
        if (auto* why = std::get_if<std::string>(&opened)) {
            std::fprintf(stderr, "bench_push_floor: %s\n", why->c_str());
            return 1;
        }
        w = std::move(std::get<Window>(opened));
    }
    const auto short_waits = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const double target = monotonic_now() + kTimeOutSeconds;
            if (push) {
                const int width = w.picture->width() - kSquare, height = w.picture->height() - kSquare;
                w.picture->put(Rect{(i * 37) % width, (i * 53) % height, kSquare, kSquare});
                xcb_flush(w.x->get());
            }
            if (!sleep_until_monotonic(target, EndSignals::received)) return false;
        }
        return true;
    };
    const auto long_wait = [](double seconds) {
        return sleep_until_monotonic(monotonic_now() + seconds, EndSignals::received);
    };
    while (short_waits(1800) && long_wait(2) && short_waits(81) && long_wait(5)) {
    }
    return 0;
}
