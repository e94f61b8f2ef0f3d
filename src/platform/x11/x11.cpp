// The X11 window kinds, opened for the program.
#include "platform/x11/x11.h"

#include "platform/x11/x11_window.h"

namespace dizirar8 {

namespace {

// Turns what opening an X11Window gave into the program's general result: a reason is passed on
// unchanged, and a window's ownership moves into a Backend pointer, so the caller alone holds it
// and deals only with the interface.
std::variant<std::unique_ptr<Backend>, std::string> as_backend(
    std::variant<std::unique_ptr<X11Window>, std::string> opened) {
    if (auto* why = std::get_if<std::string>(&opened)) return std::move(*why);
    return std::unique_ptr<Backend>(std::move(std::get<std::unique_ptr<X11Window>>(opened)));
}

}  // namespace

std::variant<std::unique_ptr<Backend>, std::string> open_x11_window() {
    return as_backend(X11Window::open_own(nullptr));
}

std::variant<std::unique_ptr<Backend>, std::string> open_hosted_x11_window(std::uint32_t window) {
    return as_backend(X11Window::open_handed(nullptr, window));
}

}  // namespace dizirar8
