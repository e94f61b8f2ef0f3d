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
#include <optional>
#include <string>
#include <variant>

#include "surface/layout.h"
#include "surface/screen.h"
#include "surface/x11/connection.h"
#include "surface/x11/session.h"

namespace dizirar8 {

class HostedWindow final : public ScreenWindow {
public:
    // Connects to `display_name` ($DISPLAY when null) and takes `window` there, or the
    // root window of the display's screen when it is 0. The window, or in one line why
    // it cannot be drawn in.
    static std::variant<std::unique_ptr<HostedWindow>, std::string> open(const char* display_name,
                                                                         std::uint32_t window);
    HostedWindow(const HostedWindow&) = delete;
    HostedWindow& operator=(const HostedWindow&) = delete;

    const std::optional<std::string>& failure() const override { return m_session.failure(); }
    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void Scale(float x1, float y1, float x2, float y2) override {
        m_session.presenter().set_corners(x1, y1, x2, y2);
    }
    void Show() override;
    void Unload() override { m_session.close(); }
    bool is_open() const override { return m_session.is_open(); }
    Surface& surface() override { return m_session.presenter(); }
    void ShowCursor(std::int32_t show) override;
    int PumpEvents() override { return m_session.pump(); }
    void wait_starts(Wait) override { m_session.push(); }
    void sleep_until(double deadline) override { m_session.sleep_until(deadline); }
    void pump_until(double deadline) override { m_session.pump_until(deadline); }

private:
    HostedWindow(std::unique_ptr<X11Connection> x, xcb_window_t window, const xcb_screen_t* screen,
                 std::uint8_t depth, const PixelFormat& format);

    void dispatch(const xcb_generic_event_t* event);
    void refit();

    X11Session m_session;
    xcb_window_t m_target;
    std::uint8_t m_depth;
    PixelFormat m_format;
    xcb_window_t m_root;
    // The root window it is, if it is one. The canvas goes on the primary monitor in a
    // window that holds several, as in the show's own window.
    bool m_is_root;
    int m_width = 0, m_height = 0;
    // Whether it was mapped when it was handed over (a window mapped inside an
    // unmapped one counts as mapped: no event would say when that one is).
    bool m_mapped = true;
};

}  // namespace dizirar8
