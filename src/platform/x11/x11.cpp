// The X11 window kinds, opened for the program.
#include "platform/x11/x11.h"

#include "platform/x11/hosted_window.h"
#include "platform/x11/x11_window.h"

namespace dizirar8 {

namespace {

template <typename Window>
std::variant<std::unique_ptr<ScreenWindow>, std::string> as_screen_window(
    std::variant<std::unique_ptr<Window>, std::string> opened) {
    if (auto* why = std::get_if<std::string>(&opened)) return std::move(*why);
    return std::unique_ptr<ScreenWindow>(std::move(std::get<std::unique_ptr<Window>>(opened)));
}

}  // namespace

std::variant<std::unique_ptr<ScreenWindow>, std::string> open_x11_window() {
    return as_screen_window(X11Window::open(nullptr));
}

std::variant<std::unique_ptr<ScreenWindow>, std::string> open_hosted_x11_window(std::uint32_t window) {
    return as_screen_window(HostedWindow::open(nullptr, window));
}

}  // namespace dizirar8
