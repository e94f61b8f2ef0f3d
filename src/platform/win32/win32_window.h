// The show's window on Windows (see win32.h): the full-screen window or the preview's
// child, its picture in a DIB section drawn by the presenter, the input of its
// messages handed over to the driver, and the waits.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/painter/presenter.h"
#include "platform/wake_lead.h"

namespace dizirar8 {

class Win32Window final : public Backend {
public:
    // Full screen when `parent` is null, else the preview in that window.
    explicit Win32Window(HWND parent);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Takes the design only: the window is made when shown, so that a second copy,
    // which the show closes at once, never makes one.
    void open(const WindowDesign& design) override;
    void set_corners(float x1, float y1, float x2, float y2) override {
        m_presenter.set_corners(x1, y1, x2, y2);
    }
    void show() override;
    void close() override;
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_presenter; }
    // The system's display counter, full screen only.
    void show_cursor(bool shown) override;
    // Dispatches the queued messages; the window procedure hands their input over.
    bool poll(InputSink& sink) override;
    // Blits the box around what changed from the DIB section.
    void present() override;
    // A waitable timer and the clock for a TimeOut; messages watched for the others,
    // waking at least every 50 ms for a preview to follow its parent.
    bool wait(double deadline, Wait which) override;
    std::optional<std::string> failure() const override { return m_failure; }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void hand_over(const Input& input) {
        if (m_sink != nullptr) m_sink->take(input);
    }

    bool preview() const { return m_parent != nullptr; }
    void create();
    // The desktop as it is now: the monitors, the window over them, the canvas's place.
    void measure_desktop();
    // A new DIB section of `width` x `height`, the whole picture drawn again into it.
    void refit(int width, int height);
    void free_picture();
    // The preview follows its parent's size and ends when the parent goes.
    void follow_parent();
    // Sleeps until `deadline`, handling nothing.
    void sleep_until(double deadline);
    // The keyboard back to the show's window when it lost it while still the active saver.
    void reclaim_keyboard();
    // Whether a poll at `now` may skip looking at the queue: one looked it empty just before.
    bool trusts_last_look(double now) const;
    void blit(HDC dc, const RECT& area);
    LogicalPoint logical(LPARAM l) const;

    HWND m_parent;
    HWND m_window = nullptr;
    bool m_open = true;
    bool m_active = false;
    // Where input goes while messages are dispatched.
    InputSink* m_sink = nullptr;
    std::wstring m_caption;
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
    WakeLead m_wake_lead;
    // When a poll last found the queue empty, on the performance counter.
    double m_empty_look_at = -1.0;
    // The deadline of the pumping wait that last looked whether it has the keyboard.
    double m_reclaimed_for = -1.0;
};

}  // namespace dizirar8
