// The program on Windows, dizirar8.scr: started by the system with /s to run the show
// full screen, by the Screen Saver settings with /p HWND to preview it there and with
// /c for settings, which it has none of.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/leaf_pol.h"
#include "platform/driver.h"
#include "platform/win32/win32.h"
#include "saver_command_line.h"

namespace {

using namespace dizirar8;

constexpr wchar_t kTitle[] = L"dizirar8";

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The owner a box is shown for, when the handle is a window at all.
HWND owner_window(std::uint64_t handle) {
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    return handle != 0 && IsWindow(window) ? window : nullptr;
}

int run(std::variant<Win32Show, std::string> opened) {
    if (const auto* why = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "dizirar8: %s\n", why->c_str());
        return 1;
    }
    Win32Show& show = std::get<Win32Show>(opened);
    const FineTimer timer;
    Driver driver(*show.window, *show.services);
    if (const auto failure = driver.run([&] { LEAF_POL::Main(driver, *show.services); })) {
        std::fprintf(stderr, "dizirar8: %s\n", failure->c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parse_saver_command(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        const std::wstring text = wide(*error + "\n\n" + saver_usage());
        MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONWARNING);
        return 2;
    }
    const SaverCommand& command = std::get<SaverCommand>(parsed);
    switch (command.action) {
        case SaverCommand::Action::Show:
            return run(open_full_screen());
        case SaverCommand::Action::Preview:
            return run(open_preview(command.window));
        case SaverCommand::Action::Settings:
            MessageBoxW(owner_window(command.window), L"dizirar8 has no settings", kTitle,
                        MB_OK | MB_ICONINFORMATION);
            return 0;
        case SaverCommand::Action::Password:
            return 0;
    }
    return 0;
}
