// The show on X11: one borderless window over every monitor, kept above the others,
// with the canvas fitted to the primary monitor and the background beside it, the
// picture pushed to the window before every wait and at display rate while drawing
// goes on, and input from the window handed to the show's handlers.
#pragma once

#include <xcb/xcb.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "surface/cairo/presenter.h"
#include "surface/layout.h"
#include "surface/screen.h"
#include "surface/window.h"
#include "surface/x11/connection.h"
#include "surface/x11/picture.h"

namespace dizirar8 {

class X11Window : public ScreenWindow {
public:
    // Connects to `display_name` ($DISPLAY when null). The window system, or in one line
    // why it cannot be had.
    static std::variant<std::unique_ptr<X11Window>, std::string> open(const char* display_name);
    // Brings the cursor back, closes the window and the connection.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    const std::optional<std::string>& failure() const override { return m_failure; }

    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void set_bounds(int top, int left, int width, int height) override;
    void Scale(float x1, float y1, float x2, float y2) override;
    void Show() override;
    void Unload() override;
    bool is_open() const override { return m_window != 0; }
    Surface& surface() override { return m_presenter; }
    void ShowCursor(std::int32_t show) override;
    int PumpEvents() override;
    void wait_starts(Wait which) override;
    void sleep_until(double deadline) override;
    void pump_until(double deadline) override;

private:
    explicit X11Window(std::unique_ptr<X11Connection> x);

    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

    void set_properties(const WindowDesign& design);
    void ask_window_manager();
    // Reads what the server has sent; true when that broke the connection.
    bool fetch_events();
    void dispatch(const xcb_generic_event_t* event);
    // Handles every event read so far; false once the window is closed.
    bool handle_events();
    void push();
    // New memory for the window's size, with the whole picture drawn again into it.
    void refit(int width, int height);
    void follow_screen();
    void close();
    bool check_connection();
    LogicalPoint logical(int root_x, int root_y) const;

    std::unique_ptr<X11Connection> m_x;
    X11Picture m_picture;
    Presenter m_presenter;
    EventHandlers* m_handlers = nullptr;
    xcb_window_t m_window = 0;
    xcb_cursor_t m_blank_cursor = 0;
    std::uint8_t m_depth = 24;
    std::optional<std::string> m_failure;

    std::vector<Rect> m_monitors;
    Cover m_cover;
    // Where the window is on the screen and how big, as last configured.
    Rect m_placed;
    int m_root_width = 0, m_root_height = 0;
    bool m_shown = false;
    double m_last_read = 0.0;
    // Parts of the window uncovered since the last push.
    Rect m_exposed;
    std::deque<Event> m_events;
};

}  // namespace dizirar8
