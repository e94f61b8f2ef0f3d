// The test display's program: reads its command line, listens on its socket in
// $XDG_RUNTIME_DIR, reads control lines from a descriptor, and runs until SIGTERM,
// SIGINT or "quit", which end it cleanly (the socket and its lock removed).
//
//   wayland_host --socket NAME --log FILE --output WxH[@SCALE]... [--control FD]
//                [--viewporter] [--fractional-scale] [--seat] [--keyboard]
//                [--xdg-shell] [--no-layer-shell]
//                [--hold-releases MS|until-told] [--withhold-frames] [--copy-buffers]
//                [--idle-notifier]
#include <signal.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host.h"

namespace {

using host::Host;
using host::Options;

// "1920x1080" or "2880x1620@1.5".
bool parse_output(const std::string& text, host::Output& output) {
    int width = 0, height = 0, used = 0;
    if (std::sscanf(text.c_str(), "%dx%d%n", &width, &height, &used) != 2 || width <= 0 || height <= 0) {
        return false;
    }
    output.width = width;
    output.height = height;
    // Without a suffix the scale keeps the value the Output came with.
    if (text[used] == '\0') return true;
    if (text[used] != '@') return false;
    char* end = nullptr;
    output.scale = std::strtod(text.c_str() + used + 1, &end);
    // The number must reach the end of the text, so "1.5x" is refused. An empty scale, as in
    // "1920x1080@", reads as 0 and fails the lower bound.
    return *end == '\0' && output.scale >= 1 && output.scale <= 4;
}

// The options, or exits with one line saying what is wrong.
Options parse(int argc, char** argv) {
    Options o;
    // Exits with 2, which keeps a bad command line apart from the 1 that main returns when it
    // cannot start.
    const auto fail = [](const std::string& why) {
        std::fprintf(stderr, "wayland_host: %s\n", why.c_str());
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves `i` on to the value, so that the loop's own ++i then steps past it; call it once
        // for each option that takes a value.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--socket") {
            o.socket = value();
        } else if (arg == "--log") {
            o.log_path = value();
        } else if (arg == "--output") {
            host::Output output;
            const std::string text = value();
            if (!parse_output(text, output)) fail("not an output (WxH or WxH@SCALE): " + text);
            o.outputs.push_back(output);
        } else if (arg == "--control") {
            o.control_fd = std::atoi(value().c_str());
        } else if (arg == "--viewporter") {
            o.viewporter = true;
        } else if (arg == "--fractional-scale") {
            o.fractional_scale = true;
        } else if (arg == "--seat") {
            o.seat = true;
        } else if (arg == "--keyboard") {
            // A keyboard is reached through a seat, so asking for one offers both.
            o.seat = o.keyboard = true;
        } else if (arg == "--xdg-shell") {
            o.xdg_shell = true;
        } else if (arg == "--no-layer-shell") {
            o.layer_shell = false;
        } else if (arg == "--hold-releases") {
            const std::string text = value();
            // -1 stands for "until-told". Any other text gives at least 1 ms: "250" gives 250,
            // while "0" or a word that is no number gives 1.
            o.hold_releases_ms = text == "until-told" ? -1 : std::max(1, std::atoi(text.c_str()));
        } else if (arg == "--withhold-frames") {
            o.withhold_frames = true;
        } else if (arg == "--copy-buffers") {
            o.copy_buffers = true;
        } else if (arg == "--idle-notifier") {
            o.idle_notifier = true;
        } else {
            fail("unknown argument " + std::string(arg));
        }
    }
    if (o.socket.empty()) fail("--socket NAME is needed");
    if (o.outputs.empty()) fail("at least one --output WxH is needed");
    return o;
}

// The event loop calls this as an ordinary callback, not inside a signal handler, so it may use
// the display freely. It only makes wl_display_run return; main then does the cleaning up.
int on_end_signal(int, void* data) {
    wl_display_terminate(static_cast<Host*>(data)->display);
    return 0;
}

// Takes at most 512 bytes a call; the loop calls again while more is waiting. Lines may arrive in
// pieces, so the unfinished rest stays in control_text: "key s1\nclo" runs "key s1" and keeps
// "clo", and a following "se s1\n" completes "close s1".
int on_control(int fd, std::uint32_t mask, void* data) {
    auto* h = static_cast<Host*>(data);
    char chunk[512];
    // A hangup with nothing left to read counts as 0 bytes, the same as the end of the file.
    const ssize_t got = (mask & WL_EVENT_READABLE) != 0 ? read(fd, chunk, sizeof chunk) : 0;
    if (got <= 0) {
        if (got < 0 && errno == EINTR) return 0;
        // The test closed its end: no more controls, the display goes on.
        wl_event_source_remove(h->control_source);
        // main removes this source at the end if it is still set, so it must be null once it has
        // been removed here.
        h->control_source = nullptr;
        h->log("control-closed");
        return 0;
    }
    h->control_text.append(chunk, std::size_t(got));
    for (std::size_t end; (end = h->control_text.find('\n')) != std::string::npos;) {
        // The line is copied out and erased from the buffer before it runs, so control_text holds
        // only what is still to be done while control() works.
        const std::string line = h->control_text.substr(0, end);
        h->control_text.erase(0, end + 1);
        h->control(line);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Host h;
    h.options = parse(argc, argv);
    // With no --log the log goes to stdout, which is why the end of main closes the file only when
    // it is another one.
    h.log_file = h.options.log_path.empty() ? stdout : std::fopen(h.options.log_path.c_str(), "w");
    if (h.log_file == nullptr) {
        std::fprintf(stderr, "wayland_host: cannot write the log %s: %s\n", h.options.log_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // A client that went away mid-message must not end the display.
    signal(SIGPIPE, SIG_IGN);

    h.display = wl_display_create();
    if (h.display == nullptr) {
        std::fprintf(stderr, "wayland_host: cannot make a display\n");
        return 1;
    }
    // libwayland also takes a lock file beside the socket, so a name that another running display
    // holds fails here.
    if (wl_display_add_socket(h.display, h.options.socket.c_str()) != 0) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::fprintf(stderr, "wayland_host: cannot listen on %s in %s: %s\n", h.options.socket.c_str(),
                     runtime != nullptr ? runtime : "(XDG_RUNTIME_DIR unset)", std::strerror(errno));
        wl_display_destroy(h.display);
        return 1;
    }
    h.loop = wl_display_get_event_loop(h.display);
    h.withhold_frames = h.options.withhold_frames;
    h.hold_releases_ms = h.options.hold_releases_ms;
    h.copy_buffers = h.options.copy_buffers;
    // A new timer is not armed: it fires only after wl_event_source_timer_update gives it a delay,
    // and once for each arming. The callbacks get `h` by address, so it must outlive the loop.
    h.frame_timer = wl_event_loop_add_timer(
        h.loop,
        [](void* data) {
            static_cast<Host*>(data)->send_frames();
            return 0;
        },
        &h);
    h.release_timer = wl_event_loop_add_timer(
        h.loop,
        [](void* data) {
            static_cast<Host*>(data)->send_due_releases(false);
            return 0;
        },
        &h);
    wl_event_source* signals[] = {wl_event_loop_add_signal(h.loop, SIGTERM, on_end_signal, &h),
                                  wl_event_loop_add_signal(h.loop, SIGINT, on_end_signal, &h)};
    // A negative descriptor means that no control lines are read.
    if (h.options.control_fd >= 0) {
        h.control_source =
            wl_event_loop_add_fd(h.loop, h.options.control_fd, WL_EVENT_READABLE, on_control, &h);
    }

    offer_compositor(h);
    offer_shm(h);
    // Outputs stand side by side from left to right in the order given: if the first is 1920
    // logical units wide, the second starts at x = 1920.
    int x = 0;
    for (const host::Output& given : h.options.outputs) {
        // Each output has its own allocation, so its address stays the same when the vector grows;
        // offer_output is handed the object itself before it is stored.
        auto output = std::make_unique<host::Output>(given);
        output->host = &h;
        // Counted before the output is added, so the numbers start at 1.
        output->index = int(h.outputs.size()) + 1;
        output->x = x;
        x += output->logical_width();
        offer_output(h, *output);
        h.outputs.push_back(std::move(output));
    }
    if (h.options.layer_shell) offer_layer_shell(h);
    if (h.options.xdg_shell) offer_xdg_shell(h);
    if (h.options.viewporter) offer_viewporter(h);
    if (h.options.fractional_scale) offer_fractional_scale(h);
    if (h.options.seat) offer_seat(h);
    if (h.options.idle_notifier) offer_idle_notifier(h);

    // Logged once the socket listens and every global asked for is offered, so whoever waits for
    // this line can start a client.
    h.log("ready %s", h.options.socket.c_str());
    wl_display_run(h.display);

    h.log("ending");
    // Clients go first, while the Host is still whole: destroying their resources runs handlers
    // that use it, such as the one that takes a keyboard out of h.keyboards.
    wl_display_destroy_clients(h.display);
    // The event loop belongs to the display, so its sources must be removed before
    // wl_display_destroy.
    if (h.control_source != nullptr) wl_event_source_remove(h.control_source);
    for (wl_event_source* s : signals) {
        if (s != nullptr) wl_event_source_remove(s);
    }
    for (const auto& output : h.outputs) {
        if (output->forget != nullptr) wl_event_source_remove(output->forget);
    }
    wl_event_source_remove(h.frame_timer);
    wl_event_source_remove(h.release_timer);
    // The releases still held are dropped while the display exists.
    h.held_releases.clear();
    wl_display_destroy(h.display);
    // Comes after the display is destroyed, so the socket and its lock are already gone when this
    // line appears.
    h.log("ended");
    if (h.log_file != stdout) std::fclose(h.log_file);
    return 0;
}
