// The show on X11: one borderless window over every monitor, kept above the others,
// with the canvas fitted to the primary monitor and the background beside it, the
// picture pushed to the window before every wait and at display rate while drawing
// goes on, and input from the window handed to the show's handlers.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "surface/layout.h"
#include "surface/screen.h"
#include "surface/x11/connection.h"
#include "surface/x11/session.h"

namespace dizirar8 {

class X11Window final : public ScreenWindow {
public:
    // Connects to `display_name` ($DISPLAY when null). The window system, or in one line
    // why it cannot be had.
    static std::variant<std::unique_ptr<X11Window>, std::string> open(const char* display_name);
    // Brings the cursor back, closes the window and the connection.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    const std::optional<std::string>& failure() const override { return m_session.failure(); }
    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void Scale(float x1, float y1, float x2, float y2) override {
        m_session.presenter().set_corners(x1, y1, x2, y2);
    }
    void Show() override;
    void Unload() override;
    bool is_open() const override { return m_session.is_open(); }
    Surface& surface() override { return m_session.presenter(); }
    void ShowCursor(std::int32_t show) override;
    int PumpEvents() override;
    void wait_starts(Wait) override { m_session.push(); }
    void sleep_until(double deadline) override { m_session.sleep_until(deadline); }
    void pump_until(double deadline) override;

private:
    explicit X11Window(std::unique_ptr<X11Connection> x);

    void set_properties(const WindowDesign& design);
    // Asks for the keyboard while the window is on the screen, so that keys still come
    // when another client takes the focus; while another client holds the keyboard, it
    // is asked for again every kHoldRetry seconds. The window lets go of it as it closes.
    void hold_keyboard();
    bool keyboard_due(double now) const {
        return m_wants_keyboard && !m_holds_keyboard && now >= m_hold_next;
    }
    void ask_window_manager();
    void dispatch(const xcb_generic_event_t* event);
    // New memory for the window's size, with the whole picture drawn again into it.
    void refit(int width, int height);
    // The screen may have changed (its size, a monitor's mode or place), as `notice`
    // says: what it is now is asked and the window follows, unless an answer asked for
    // after the notice was sent has been followed already.
    void screen_changed(const xcb_generic_event_t* notice);
    void follow_screen();
    // Where the pointer is now becomes the last place the show was told: the screen or
    // the window changed under it, and no user moved it.
    void rebase_pointer();
    LogicalPoint logical(int root_x, int root_y) const;

    X11Session m_session;
    EventHandlers* m_handlers = nullptr;
    xcb_cursor_t m_blank_cursor = 0;
    PixelFormat m_format;

    std::vector<Rect> m_monitors;
    Cover m_cover;
    // Where the window is on the screen and how big, as last configured, and where it
    // was last asked to be.
    Rect m_placed;
    Rect m_requested;
    int m_root_width = 0, m_root_height = 0;
    // The sequence number of the last question about the screen, 0 before the first.
    std::uint32_t m_screen_asked = 0;
    PointerTrack m_track;
    // Whether the window is mapped and so should hold the keyboard, whether it does,
    // and when to ask again after the server said no.
    bool m_wants_keyboard = false;
    bool m_holds_keyboard = false;
    double m_hold_next = 0.0;
};

}  // namespace dizirar8
