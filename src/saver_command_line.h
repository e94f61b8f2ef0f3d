// The command line Windows starts a screen saver with: /s to run full screen, /p HWND
// to preview in a window of the settings dialog, /c[:HWND] (or nothing) for settings,
// /a for a password (old systems). Letters in either case, after / or -; a value after
// a space or a colon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dizirar8 {

struct SaverCommand {
    enum class Action { Show, Preview, Settings, Password };
    Action action = Action::Settings;
    // The preview's parent, the settings box's owner (0: none), as a window handle's value.
    std::uint64_t window = 0;
};

// `args` without the program's name; what is wrong in one line when it is no such command.
std::variant<SaverCommand, std::string> parse_saver_command(std::span<const std::string_view> args);

// The usage the message box shows.
std::string saver_usage();

}  // namespace dizirar8
