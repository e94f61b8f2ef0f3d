// The show's window on Windows (see win32.h): the full-screen window or the preview's
// child, its picture in a DIB section drawn by the presenter, its messages handed to
// the show's handlers, and the waits.
#pragma once

#include <windows.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "surface/cairo/presenter.h"
#include "surface/layout.h"
#include "surface/screen.h"
#include "surface/win32/wake_lead.h"

namespace dizirar8 {

class Win32Window : public ScreenWindow {
public:
    // Full screen when `parent` is null, else the preview in that window.
    explicit Win32Window(HWND parent);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    const std::optional<std::string>& failure() const override { return m_failure; }

    void load(EventHandlers& handlers, const WindowDesign& design) override;
    void Scale(float x1, float y1, float x2, float y2) override { m_presenter.set_corners(x1, y1, x2, y2); }
    void Show() override;
    void Unload() override { close(); }
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_presenter; }
    void ShowCursor(std::int32_t show) override;
    int PumpEvents() override;
    void wait_starts(Wait which) override;
    void sleep_until(double deadline) override;
    void pump_until(double deadline) override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);

    bool preview() const { return m_parent != nullptr; }
    void create();
    void close();
    // The desktop as it is now: the monitors, the window over them, the canvas's place.
    void measure_desktop();
    // A new DIB section of `width` x `height`, the whole picture drawn again into it.
    void refit(int width, int height);
    void free_picture();
    // The preview follows its parent's size and ends when the parent goes.
    void follow_parent();
    void push();
    // The keyboard back to the show's window when it lost it while still the active saver.
    void reclaim_keyboard();
    // Whether a pump at `now` may skip looking at the queue: one looked it empty just before.
    bool trusts_last_look(double now) const;
    void blit(HDC dc, const RECT& area);
    LogicalPoint logical(LPARAM l) const;

    HWND m_parent;
    HWND m_window = nullptr;
    bool m_open = true;
    bool m_active = false;
    EventHandlers* m_handlers = nullptr;
    std::wstring m_caption;
    std::string m_label_family;
    HICON m_icon = nullptr;

    Presenter m_presenter;
    std::optional<std::string> m_failure;
    HDC m_memory_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old_bitmap = nullptr;
    void* m_pixels = nullptr;
    int m_width = 0, m_height = 0;

    std::vector<Rect> m_monitors;
    Cover m_cover;
    HANDLE m_timer = nullptr;
    // How early the short waits ask the timer to wake them (learnt; see wake_lead.h).
    WakeLead m_wake_lead{0.0};
    // When a pump last found the queue empty, on the performance counter.
    double m_empty_look_at = -1.0;
    // The show's end, thrown by a handler inside the window procedure.
    std::exception_ptr m_ended;
};

}  // namespace dizirar8
