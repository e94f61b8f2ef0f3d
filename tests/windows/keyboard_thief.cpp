// Takes the keyboard from the running show without making anything else active, for
// the tests under Wine: joins the input of the show's thread, sets the keyboard focus
// to no window, leaves, and after a while looks where the focus is. Prints
// "taken: focus FOCUS, foreground FOREGROUND" (whether the show's window has each,
// yes or no) right after taking it and "after 1 s: ..." once more.
// Usage: keyboard_thief; status 1 when no show runs or its input cannot be joined.
#include <windows.h>

#include <cstdio>

namespace {

// Where the keyboard and the foreground are, as the show's thread sees them.
void report(const char* when, HWND show, DWORD show_thread) {
    if (!AttachThreadInput(GetCurrentThreadId(), show_thread, TRUE)) return;
    const HWND focus = GetFocus();
    AttachThreadInput(GetCurrentThreadId(), show_thread, FALSE);
    std::printf("%s: focus %s, foreground %s\n", when, focus == show ? "yes" : "no",
                GetForegroundWindow() == show ? "yes" : "no");
}

}  // namespace

int main() {
    const HWND show = FindWindowW(L"dizirar8", nullptr);
    if (show == nullptr) {
        std::printf("no show\n");
        return 1;
    }
    const DWORD show_thread = GetWindowThreadProcessId(show, nullptr);
    if (!AttachThreadInput(GetCurrentThreadId(), show_thread, TRUE)) {
        std::printf("cannot join the show's input\n");
        return 1;
    }
    SetFocus(nullptr);
    AttachThreadInput(GetCurrentThreadId(), show_thread, FALSE);
    report("taken", show, show_thread);
    Sleep(1000);
    report("after 1 s", show, show_thread);
    return 0;
}
