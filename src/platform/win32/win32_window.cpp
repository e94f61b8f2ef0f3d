// The show's window on Windows: messages, the picture in a DIB section, and the waits.
#include "platform/win32/win32_window.h"

#include <mmsystem.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/drawing.h"
#include "platform/message_text.h"
#include "platform/painter/icon.h"
#include "platform/win32/system_message.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_services.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace dizirar8 {

namespace {

constexpr wchar_t kClassName[] = L"dizirar8";
constexpr int kIconSide = 32;
// The labels' face: the desktop's sans-serif, on every Windows since XP and in Wine.
constexpr char kLabelFamily[] = "Tahoma";
// What a sleep's wake lead starts from, before it has learnt the timer's lateness
// (wake_lead.h): the high-resolution timer wakes within half a millisecond, a plain
// one within a tick of the 1 ms system timer.
constexpr double kFineTimerLead = 0.0006;
constexpr double kPlainTimerLead = 0.0015;
// The lead settles where nine wakes in ten come no later, and stays within 2 ms.
constexpr double kWakeQuantile = 0.9;
constexpr double kMostWakeLead = 0.002;
// Posted to itself when the show's window lost the keyboard (reclaim_keyboard).
constexpr UINT kReclaimKeyboard = WM_APP + 1;
// How long after a look that found the queue empty a pump trusts it (trusts_last_look).
constexpr double kLookGap = 0.001;
// How often a wait looks whether the preview's parent is still there and its size.
constexpr DWORD kParentCheckMs = 50;

// The icon the desktop shows for the window: the program's heart, drawn with Cairo.
HICON make_icon() {
    const std::vector<std::uint32_t> argb = icon_argb(kIconSide);
    if (argb.empty()) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = kIconSide;
    header.bV5Height = -kIconSide;  // top-down, as Cairo's rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    std::copy(argb.begin(), argb.end(), static_cast<std::uint32_t*>(bits));
    HBITMAP mask = CreateBitmap(kIconSide, kIconSide, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

std::string last_error_text() {
    return system_message(GetLastError());
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM into) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    auto& monitors = *reinterpret_cast<std::vector<Rect>*>(into);
    const RECT& r = info.rcMonitor;
    const Rect rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    // The primary monitor first: the canvas goes there.
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
        monitors.insert(monitors.begin(), rect);
    } else {
        monitors.push_back(rect);
    }
    return TRUE;
}

}  // namespace

Win32Window::Win32Window(HWND parent)
    : m_parent(parent),
      m_presenter(kSystemWindowColor),
      m_wake_lead(kPlainTimerLead, kWakeQuantile, kMostWakeLead) {
    m_timer =
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (m_timer != nullptr) m_wake_lead = WakeLead(kFineTimerLead, kWakeQuantile, kMostWakeLead);
    if (m_timer == nullptr) m_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

Win32Window::~Win32Window() {
    close();
    if (m_icon != nullptr) DestroyIcon(m_icon);
    if (m_timer != nullptr) CloseHandle(m_timer);
}

void Win32Window::open(const WindowDesign& design) {
    m_caption.assign(design.caption.begin(), design.caption.end());
    LabelFont font = design.label_font;
    font.family = kLabelFamily;
    m_presenter.set_labels(design.labels, font);
    // The window itself is made when shown: a second copy, which the Load handler
    // unloads at once, never makes one.
}

void Win32Window::create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (m_icon == nullptr) m_icon = make_icon();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = m_icon;
    window_class.hIconSm = m_icon;
    window_class.lpszClassName = kClassName;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        m_failure = "cannot register the show's window class: " + last_error_text();
        m_open = false;
        return;
    }
    if (preview()) {
        RECT client{};
        GetClientRect(m_parent, &client);
        m_window = CreateWindowExW(0, kClassName, m_caption.c_str(), WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                                   client.right, client.bottom, m_parent, nullptr, instance, this);
    } else {
        measure_desktop();
        const Rect& at = m_cover.window;
        m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, m_caption.c_str(), WS_POPUP,
                                   at.x, at.y, at.width, at.height, nullptr, nullptr, instance, this);
    }
    if (m_window == nullptr) {
        m_failure = "cannot make the show's window: " + last_error_text();
        m_open = false;
    }
}

void Win32Window::measure_desktop() {
    m_monitors.clear();
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&m_monitors));
    const Rect screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    m_cover = cover_of(m_monitors, screen);
}

void Win32Window::show() {
    if (!m_open) return;
    create();
    if (!m_open) return;
    RECT client{};
    GetClientRect(m_window, &client);
    refit(client.right, client.bottom);
    if (!m_open) return;
    ShowWindow(m_window, SW_SHOW);
    if (!preview()) {
        SetForegroundWindow(m_window);
        SetFocus(m_window);
    }
    present();
}

void Win32Window::close() {
    m_open = false;
    m_presenter.detach();
    if (m_window != nullptr) {
        HWND window = std::exchange(m_window, nullptr);
        DestroyWindow(window);
    }
    free_picture();
}

void Win32Window::free_picture() {
    if (m_memory_dc != nullptr) {
        SelectObject(m_memory_dc, m_old_bitmap);
        DeleteDC(m_memory_dc);
        m_memory_dc = nullptr;
    }
    if (m_bitmap != nullptr) {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
    m_pixels = nullptr;
    m_width = m_height = 0;
}

void Win32Window::refit(int width, int height) {
    m_presenter.detach();
    free_picture();
    if (width <= 0 || height <= 0) return;  // nothing to draw on until it has a size
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: rows as Cairo keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;  // 0x00RRGGBB words, the painter's own layout
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_pixels, nullptr, 0);
    m_memory_dc = m_bitmap != nullptr ? CreateCompatibleDC(nullptr) : nullptr;
    if (m_memory_dc == nullptr) {
        m_failure = "cannot make the show's picture of " + std::to_string(width) + "x" +
                    std::to_string(height) + ": " + last_error_text();
        close();
        return;
    }
    m_old_bitmap = SelectObject(m_memory_dc, m_bitmap);
    m_width = width;
    m_height = height;
    Rect canvas{0, 0, width, height};
    if (!preview()) {
        RECT placed{};
        GetWindowRect(m_window, &placed);
        canvas = canvas_in_window(m_monitors, Rect{placed.left, placed.top, width, height});
    }
    if (!m_presenter.retarget(m_pixels, width, height, width * 4, canvas)) {
        m_failure = cannot_draw_into(width, height);
        close();
    }
}

void Win32Window::blit(HDC dc, const RECT& area) {
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, m_memory_dc, area.left,
           area.top, SRCCOPY);
}

void Win32Window::present() {
    if (m_window == nullptr || m_memory_dc == nullptr) return;
    const Rect changed = m_presenter.take_changes();
    if (!changed.empty()) {
        HDC dc = GetDC(m_window);
        blit(dc, RECT{changed.x, changed.y, changed.right(), changed.bottom()});
        ReleaseDC(m_window, dc);
        // The picture's memory is drawn in again next: the blit must have read it.
        GdiFlush();
    }
}

void Win32Window::show_cursor(bool shown) {
    // The preview's parent is the settings dialog's: its cursor is not the show's.
    if (preview()) return;
    ::ShowCursor(shown ? TRUE : FALSE);
}

void Win32Window::follow_parent() {
    if (!IsWindow(m_parent)) {
        close();
        return;
    }
    RECT client{};
    GetClientRect(m_parent, &client);
    if (client.right != m_width || client.bottom != m_height) {
        // The new size comes back as WM_SIZE, which refits the picture.
        MoveWindow(m_window, 0, 0, client.right, client.bottom, TRUE);
    }
}

bool Win32Window::poll(InputSink& sink) {
    if (!m_open) return false;
    if (preview()) follow_parent();
    // A look less than kLookGap after one that emptied the queue is trusted.
    if (trusts_last_look(performance_seconds())) return false;
    // Input comes with the messages dispatched here, sent ones included (PeekMessage
    // handles those itself); the window procedure only hands it over.
    m_sink = &sink;
    MSG message;
    while (m_open && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            close();
            break;
        }
        DispatchMessageW(&message);
    }
    m_sink = nullptr;
    if (m_open) m_empty_look_at = performance_seconds();
    return false;
}

bool Win32Window::trusts_last_look(double now) const {
    // A look at the queue is a round trip to Wine's server (some 50 us; the show pumps
    // 3,289 times a pass, mostly a few in a row between two strokes, which would add
    // about 0.17 s to a pass). A pump less than kLookGap after a look that emptied the
    // queue trusts that look, so input waits at most that long more; on Windows a
    // look costs a microsecond or two.
    return now - m_empty_look_at < kLookGap;
}

void Win32Window::reclaim_keyboard() {
    // Only the active saver: once another program is made active the show closes
    // (WM_ACTIVATEAPP), and before its first activation it has nothing to take back.
    if (preview() || !m_open || !m_active || m_window == nullptr) return;
    // Still the foreground window, but the keys go elsewhere or nowhere. A foreground
    // that went to another program is not fought over: the show closes on it.
    if (GetForegroundWindow() != m_window || GetFocus() == m_window) return;
    SetFocus(m_window);
}

void Win32Window::sleep_until(double deadline) {
    // Woken the learnt lead early; each wake teaches the lead how late the timer is.
    const double wake_at = deadline - m_wake_lead.lead();
    const double left = wake_at - performance_seconds();
    if (left > 0 && m_timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(left * 1e7);  // relative, in 100 ns
        if (SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(m_timer, INFINITE) == WAIT_OBJECT_0)
            m_wake_lead.observe(performance_seconds() - wake_at);
    }
    // The rest on the clock, which the wait ends on.
    while (performance_seconds() < deadline) YieldProcessor();
}

bool Win32Window::wait(double deadline, Wait which) {
    if (!m_open) return true;
    // The long waits are where the show listens longest: each checks once that the show
    // still has the keyboard, which a loss the system did not announce may have taken.
    if (which != Wait::TimeOut && deadline != m_reclaimed_for) {
        m_reclaimed_for = deadline;
        reclaim_keyboard();
    }
    // Whole milliseconds short of the deadline, the last one on the clock; a TimeOut
    // asleep all the way.
    const double left_ms = (deadline - performance_seconds()) * 1000.0 - 1.0;
    if (which == Wait::TimeOut || left_ms < 1.0) {
        sleep_until(deadline);
        return true;
    }
    DWORD ms = static_cast<DWORD>(left_ms);
    if (preview()) ms = std::min(ms, kParentCheckMs);
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return true;
}

LogicalPoint Win32Window::logical(LPARAM l) const {
    return logical_position(GET_X_LPARAM(l), GET_Y_LPARAM(l), m_width, m_height, m_width, m_height,
                            m_presenter.canvas(), m_presenter.fit());
}

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->m_window != window) return DefWindowProcW(window, message, w, l);
    return self->handle(message, w, l);
}

LRESULT Win32Window::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(m_window, &paint);
            if (m_memory_dc != nullptr) blit(dc, paint.rcPaint);
            EndPaint(m_window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the picture covers everything
        case WM_SIZE:
            if (LOWORD(l) != m_width || HIWORD(l) != m_height) refit(LOWORD(l), HIWORD(l));
            return 0;
        case WM_DISPLAYCHANGE:
            if (!preview()) {
                // Another resolution, a monitor added or taken away: over all of them again.
                measure_desktop();
                const Rect& at = m_cover.window;
                const bool same_size = at.width == m_width && at.height == m_height;
                SetWindowPos(m_window, HWND_TOPMOST, at.x, at.y, at.width, at.height, SWP_NOACTIVATE);
                // A new size refits through WM_SIZE; the same size may still move the primary.
                if (same_size) refit(at.width, at.height);
            }
            return 0;
        case WM_DPICHANGED:
            return 0;  // the window stays over the whole desktop, in device pixels
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (preview()) break;
            hand_over(Input{.kind = Input::Kind::Key});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            if (preview()) break;
            hand_over(Input{.kind = Input::Kind::Button});
            return message == WM_XBUTTONDOWN ? TRUE : 0;
        case WM_MOUSEMOVE: {
            if (preview()) break;
            const LogicalPoint at = logical(l);
            hand_over(Input{.kind = Input::Kind::Move, .x = at.x, .y = at.y});
            return 0;
        }
        case WM_KILLFOCUS:
            // The keyboard taken while the show is still the active saver (a
            // deactivation closes it before the posted message comes): it takes it back
            // once the change is over, outside this message.
            if (!preview() && m_active) PostMessageW(m_window, kReclaimKeyboard, 0, 0);
            break;
        case kReclaimKeyboard:
            reclaim_keyboard();
            return 0;
        case WM_ACTIVATEAPP:
            // Another program made active (a task switch, a dialog of the system) closes
            // the show, as the system closing the window would; not before it was active.
            if (preview()) break;
            if (w) {
                m_active = true;
            } else if (m_active) {
                close();
            }
            return 0;
        case WM_SYSCOMMAND:
            // The system starting the screen saver while it runs starts nothing.
            if ((w & 0xfff0) == SC_SCREENSAVE) return 0;
            break;
        case WM_CLOSE:
            close();
            return 0;
        case WM_ENDSESSION:
            if (w) close();
            return 0;
        case WM_DESTROY:
            // By the system, or the preview's parent going: the window is closed.
            m_window = nullptr;
            m_open = false;
            m_presenter.detach();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(m_window, message, w, l);
}

std::variant<Win32Show, std::string> open_full_screen() {
    return Win32Show{std::make_unique<Win32Window>(nullptr), std::make_unique<Win32Services>(true)};
}

std::variant<Win32Show, std::string> open_preview(std::uint64_t parent) {
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
    if (!IsWindow(window)) return "the preview's window " + std::to_string(parent) + " is no window";
    return Win32Show{std::make_unique<Win32Window>(window), std::make_unique<Win32Services>(false)};
}

FineTimer::FineTimer() : m_set(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimer::~FineTimer() {
    if (m_set) timeEndPeriod(1);
}

}  // namespace dizirar8
