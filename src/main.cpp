// The program: the show on the real screen.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/leaf_pol.h"
#include "command_line.h"
#include "platform/captions/captions.h"
#include "platform/driver.h"
#include "platform/message_text.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/instance_lock.h"
#include "platform/posix/monotonic.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/system_services.h"
#if DIZIRAR8_HAVE_WAYLAND
#include "platform/wayland/wayland.h"
#endif
#if DIZIRAR8_HAVE_X11
#include "platform/x11/x11.h"
#endif

namespace {

using namespace dizirar8;

// A window the show can run in, and the window system it is on.
struct OpenedScreen {
    std::unique_ptr<Backend> window;
    WindowSystem system;
    // Run by a host of its own: a framework's handed-over window on X11, a locker's own
    // display on Wayland.
    bool hosted = false;
};

// The window system the show runs on, or in one line why none can be had: Wayland when
// WAYLAND_DISPLAY is set, X11 when it is not or when no compositor can be had there
// and DISPLAY is set (an X server beside the compositor, XWayland). A build without
// one of them tries only the other.
std::variant<OpenedScreen, std::string> open_screen() {
    std::string no_wayland;
#if DIZIRAR8_HAVE_WAYLAND
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && wayland[0] != '\0') {
        auto opened = open_wayland_window();
        if (auto* screen = std::get_if<WaylandScreen>(&opened)) {
            return OpenedScreen{std::move(screen->window), WindowSystem::Wayland, screen->hosted};
        }
        no_wayland = std::get<std::string>(opened);
        // An end asked for while connecting is no reason to try the other window system.
        if (EndSignals::received()) return no_wayland;
        if (const char* x = std::getenv("DISPLAY"); x == nullptr || x[0] == '\0') {
            return "cannot open the display: " + no_wayland;
        }
    }
#endif
#if DIZIRAR8_HAVE_X11
    auto opened = open_x11_window();
    if (auto* why = std::get_if<std::string>(&opened)) {
        if (!no_wayland.empty()) return "cannot open the display: " + no_wayland + "; nor X11: " + *why;
        return "cannot open the display: " + *why;
    }
    return OpenedScreen{std::move(std::get<std::unique_ptr<Backend>>(opened)), WindowSystem::X11};
#else
    if (!no_wayland.empty()) return "cannot open the display: " + no_wayland;
    return std::string("cannot open the display: WAYLAND_DISPLAY is not set, and this build has no X11");
#endif
}

// The window a screen-saver framework hands over (the root window when 0).
std::variant<OpenedScreen, std::string> open_hosted([[maybe_unused]] std::uint32_t window) {
#if DIZIRAR8_HAVE_X11
    auto opened = open_hosted_x11_window(window);
    if (auto* why = std::get_if<std::string>(&opened)) return *why;
    return OpenedScreen{std::move(std::get<std::unique_ptr<Backend>>(opened)), WindowSystem::X11, true};
#else
    return std::string("cannot draw in a window handed over: this build has no X11");
#endif
}

// The show in its window until it ends: the exit status, with the reason said when
// it is not 0. The window, the connection and the lock are gone when it returns.
int run_show(const CommandLine& line, std::optional<std::uint32_t> seed) {
    auto opened = line.hosted ? open_hosted(line.window) : open_screen();
    if (const auto* why = std::get_if<std::string>(&opened)) {
        // Cut short by an end signal, it did not fail.
        if (EndSignals::received()) return 0;
        std::fprintf(stderr, "dizirar8: %s\n", why->c_str());
        return 1;
    }
    OpenedScreen& opened_screen = std::get<OpenedScreen>(opened);
    // In a handed-over window or on a locker's display one copy runs per monitor, and a
    // preview beside the saver; otherwise one per display of the window system the show
    // got.
    SystemServices services(
        opened_screen.hosted ? std::nullopt : std::optional(lock_file_name(opened_screen.system)), seed);
    if (const auto why = services.lock_refused()) {
        std::fprintf(stderr, "dizirar8: %s\n", why->c_str());
        return 1;
    }
    Driver driver(*opened_screen.window, services);
    if (const auto failure = driver.run([&] { LEAF_POL::Main(driver, services); })) {
        std::fprintf(stderr, "dizirar8: %s\n", failure->c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_streams();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parse_command_line(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        if (error->usage) {
            std::fprintf(stderr, "dizirar8: %s; %s\n", error->message.c_str(), usage().c_str());
            return 2;
        }
        std::fprintf(stderr, "dizirar8: %s\n", error->message.c_str());
        return 1;
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    if (line.action != CommandLine::Action::Show) {
        const bool help = line.action == CommandLine::Action::Help;
        // A full disc or a closed pipe loses the text: that is no success.
        if (std::puts((help ? help_text() : version_text()).c_str()) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "dizirar8: cannot write the %s: %s\n", help ? "help" : "version",
                         std::strerror(errno));
            return 1;
        }
        return 0;
    }

    // Unset, every run draws its own; set, the run the render tool draws from that seed.
    std::optional<std::uint32_t> seed;
    if (const char* text = std::getenv("DIZIRAR8_SEED"); text != nullptr && text[0] != '\0') {
        seed = parse_seed(text);
        if (!seed) {
            std::fprintf(stderr,
                         "dizirar8: DIZIRAR8_SEED=%s is not a seed (a whole number, 0 to 4294967295)\n",
                         shown_value(text).c_str());
            return 1;
        }
    }

    // While descriptors are free: the captions' child finds the fonts while the show
    // connects.
    captions::start();

    // A display that goes away is noticed on the connection; the write that finds it
    // gone must not end the program before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    if (!EndSignals::install()) {
        std::fprintf(stderr, "dizirar8: cannot set up the end signals: %s\n", std::strerror(errno));
        return 1;
    }
    wake_on_time();

    const int status = run_show(line, seed);
    captions::stop();
    // Everything is tidied up by now; a signal that asked for the end ends the program.
    EndSignals::end_by_signal();
    return status;
}
