// The show in a window it is handed: a screen-saver framework's window, a settings
// dialog's preview pane, or the root window. The window stays its owner's: nothing is
// mapped, raised or made full screen, the cursor is left alone and no input is
// selected on it (its owner grabs the keyboard and the pointer, and button presses
// go to one client only). The canvas is fitted into the whole window, or into the
// primary monitor in a window over several, and follows its size; the show ends,
// quietly, when the window is destroyed.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "surface/layout.h"
#include "surface/window.h"
#include "surface/x11/connection.h"
#include "surface/x11/x11_screen.h"

namespace dizirar8 {

class HostedWindow : public X11Screen {
public:
    // Connects to `display_name` ($DISPLAY when null) and takes `window` there, or the
    // root window of the display's screen when it is 0. The window, or in one line why
    // it cannot be drawn in.
    static std::variant<std::unique_ptr<HostedWindow>, std::string> open(const char* display_name,
                                                                         std::uint32_t window);
    ~HostedWindow() override;
    HostedWindow(const HostedWindow&) = delete;
    HostedWindow& operator=(const HostedWindow&) = delete;

    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void set_bounds(int top, int left, int width, int height) override;
    void Show() override;
    void Unload() override;
    void ShowCursor(std::int32_t show) override;

private:
    HostedWindow(std::unique_ptr<X11Connection> x, xcb_window_t window, const xcb_screen_t* screen);

    void dispatch(const xcb_generic_event_t* event) override;
    void refit();

    xcb_window_t m_target;
    xcb_window_t m_root;
    // The root window it is, if it is one. The canvas goes on the primary monitor in a
    // window that holds several, as in the show's own window.
    bool m_is_root;
    int m_width = 0, m_height = 0;
};

}  // namespace dizirar8
