// A stand-in for the Screen Saver settings' little monitor, for the tests under Wine:
// makes a window with a 152 x 112 client area, starts `dizirar8.scr /p <its handle>`
// and reports, one line each, the size of the child the show makes there, its size
// after the parent grows, whether it outlives input sent to it, and how long after
// the parent's destruction it ends, and with what status.
// Usage: preview_host <path of dizirar8.scr>; status 0 when every step went as it should.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 152, kHeight = 112;
constexpr int kGrownWidth = 200, kGrownHeight = 150;

void pump_for(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

SIZE client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right, r.bottom};
}

// Waits, pumping, until the child has the size, or for `ms` at most.
bool wait_for_size(HWND child, int width, int height, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        const SIZE s = client_size(child);
        if (s.cx == width && s.cy == height) return true;
        pump_for(50);
    }
    return false;
}

void place_client(HWND window, int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_host <dizirar8.scr>\n");
        return 2;
    }
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"preview_host";
    RegisterClassW(&window_class);
    HWND parent = CreateWindowExW(0, L"preview_host", L"preview host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  0, 0, 400, 300, nullptr, nullptr, window_class.hInstance, nullptr);
    place_client(parent, kWidth, kHeight);
    ShowWindow(parent, SW_SHOW);
    pump_for(100);

    std::string command =
        "\"" + std::string(argv[1]) + "\" /p " + std::to_string(reinterpret_cast<std::uintptr_t>(parent));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("cannot start %s: error %lu\n", command.c_str(), GetLastError());
        return 1;
    }
    bool ok = true;
    HWND child = nullptr;
    for (int i = 0; i < 200 && child == nullptr; ++i) {
        pump_for(50);
        child = FindWindowExW(parent, nullptr, L"dizirar8", nullptr);
    }
    if (child == nullptr) {
        std::printf("no child window\n");
        TerminateProcess(process.hProcess, 9);
        return 1;
    }
    const bool first = wait_for_size(child, kWidth, kHeight, 2000);
    const SIZE made = client_size(child);
    std::printf("child %ldx%ld\n", made.cx, made.cy);
    ok = ok && first;

    place_client(parent, kGrownWidth, kGrownHeight);
    const bool followed = wait_for_size(child, kGrownWidth, kGrownHeight, 3000);
    const SIZE grown = client_size(child);
    std::printf("resized %ldx%ld\n", grown.cx, grown.cy);
    ok = ok && followed;

    // Keys, a click and a long move, as a person at the settings would make them.
    PostMessageW(child, WM_KEYDOWN, 'A', 0);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(140, 100));
    pump_for(1000);
    const bool alive = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    std::printf("%s after input\n", alive ? "alive" : "ended");
    ok = ok && alive;

    const ULONGLONG destroyed = GetTickCount64();
    DestroyWindow(parent);
    const bool ended = WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0;
    const ULONGLONG took = GetTickCount64() - destroyed;
    DWORD status = 259;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("ended %s after %llu ms with status %lu\n", ended ? "yes" : "no", took, status);
    if (!ended) TerminateProcess(process.hProcess, 9);
    ok = ok && ended && status == 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ok ? 0 : 1;
}
