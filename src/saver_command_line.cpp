// Reading the screen saver's command line (see saver_command_line.h).
#include "saver_command_line.h"

#include <charconv>
#include <optional>
#include <vector>

namespace dizirar8 {

namespace {

// A window handle's value, decimal as Windows writes it.
std::optional<std::uint64_t> parse_handle(std::string_view text) {
    // The empty test comes first because front() may not be called on an empty view.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters and numbers past 64 bits are refused. Zero passes, and each option
    // decides what it means.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::variant<SaverCommand, std::string> parse_saver_command(std::span<const std::string_view> args) {
    // The default command is Settings with no owner window.
    if (args.empty()) return SaverCommand{};
    std::string_view option = args[0];
    // The size test also guards the reads of option[0] and option[1].
    if (option.size() < 2 || (option[0] != '/' && option[0] != '-'))
        return "unknown argument \"" + std::string(option) + "\"";
    // Setting this bit turns 'S' (0x53) into 's' (0x73) and leaves a lower-case letter as it is.
    const char letter = static_cast<char>(option[1] | 0x20);  // lower case
    // The value: after a colon in the same argument, else the next argument.
    std::optional<std::string_view> value;
    std::size_t used = 1;
    if (option.size() > 2) {
        if (option[2] != ':') return "unknown option \"" + std::string(option) + "\"";
        // "/c:" gives an empty value here, which is not the same as none.
        value = option.substr(3);
    } else if (args.size() > 1) {
        value = args[1];
        used = 2;
    }
    // With a colon value only one argument may be used, so "/p:12 34" stops here, while "/s 5"
    // gets through and is refused by its own case.
    if (args.size() > used) return "too many arguments";

    SaverCommand command;
    switch (letter) {
        case 's':
            if (value) return "/s takes no value";
            command.action = SaverCommand::Action::Show;
            return command;
        case 'p': {
            // A missing value and an unreadable one both become nullopt and share one message; 0
            // is refused too, as a preview needs a parent window.
            const auto handle = value ? parse_handle(*value) : std::nullopt;
            if (!handle || *handle == 0) return "/p needs the preview window's handle, in decimal";
            command.action = SaverCommand::Action::Preview;
            command.window = *handle;
            return command;
        }
        case 'c': {
            command.action = SaverCommand::Action::Settings;
            // An empty value counts as no owner, so window stays 0.
            if (value && !value->empty()) {
                const auto handle = parse_handle(*value);
                if (!handle) return "/c takes the owner window's handle, in decimal";
                command.window = *handle;
            }
            return command;
        }
        case 'a':
            // Old systems pass the owner's handle; a password is not this program's to set.
            command.action = SaverCommand::Action::Password;
            // Any value is accepted unread, and window stays 0.
            return command;
        default:
            return "unknown option \"" + std::string(option) + "\"";
    }
}

std::string saver_usage() {
    return "usage: dizirar8.scr /s | /p HWND | /c[:HWND] | /a\n"
           "  /s  run the show full screen\n"
           "  /p  preview it in the window HWND\n"
           "  /c  settings (there are none)";
}

}  // namespace dizirar8
