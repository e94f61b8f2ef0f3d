// The program's command line: nothing for the show in its own full-screen window, or
// where a screen-saver framework wants it drawn (--root, --window-id, or the window
// the framework names in XSCREENSAVER_WINDOW), and --help and --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dizirar8 {

struct CommandLine {
    enum class Action { Show, Help, Version };
    Action action = Action::Show;
    // Drawn into a window it is handed, with none of its own.
    bool hosted = false;
    // That window; 0 is the root window of the display's screen.
    std::uint32_t window = 0;
};

// What is wrong, in one line; `usage` when it is the command line (status 2) rather
// than the environment (status 1).
struct CommandLineError {
    std::string message;
    bool usage = true;
};

// `args` without the program's name; `xscreensaver_window` is the variable's value,
// null (or empty) when it is not set. --window-id wins over the variable, and the variable over
// the root window that --root names alone.
std::variant<CommandLine, CommandLineError> parse_command_line(std::span<const std::string_view> args,
                                                               const char* xscreensaver_window);

// A window id as frameworks write it: hexadecimal after 0x, else decimal; 0 and
// anything past 32 bits are none.
std::optional<std::uint32_t> parse_window_id(std::string_view text);

// The random numbers' seed that DIZIRAR8_SEED fixes, for tests that draw the same run
// with `dizirar8-render --seed`: decimal, 0 to 4294967295, as that option takes it;
// none for anything else.
std::optional<std::uint32_t> parse_seed(std::string_view text);

std::string usage();
std::string help_text();
std::string version_text();

}  // namespace dizirar8
