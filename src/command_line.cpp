// Reading the program's command line.
#include "command_line.h"

#include <charconv>

#include "platform/message_text.h"

namespace dizirar8 {

namespace {

// An option's name with its dashes, one or two, as hacks take them.
std::string_view option_name(std::string_view arg) {
    // The two-dash test comes first because "--root" also starts with a single dash. A bare "-" or
    // "--" yields the same empty name as an argument with no dash, and the parser reports all of
    // them as unexpected arguments.
    if (arg.starts_with("--")) return arg.substr(2);
    if (arg.starts_with("-")) return arg.substr(1);
    return {};
}

}  // namespace

std::optional<std::uint32_t> parse_window_id(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        // from_chars accepts no 0x prefix, even in base 16, so it is cut off here; a bare "0x"
        // leaves nothing and is refused below.
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The ptr test refuses trailing characters, as in "12ab", and ec reports overflow, as for
    // 4294967296. Zero is refused because CommandLine::window uses it for the root window.
    if (text.empty() || ec != std::errc{} || ptr != end || value == 0) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_seed(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Zero is a valid seed, unlike a window id. Hexadecimal is not read: "0x10" stops at the x, so
    // ptr falls short of the end.
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::variant<CommandLine, CommandLineError> parse_command_line(std::span<const std::string_view> args,
                                                               const char* xscreensaver_window) {
    CommandLine line;
    bool root = false;
    std::optional<std::uint32_t> window_id;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = option_name(arg);
        std::optional<std::string_view> value;
        // "--window-id=0x1a" splits into "window-id" and "0x1a". An empty value after the equals
        // sign still counts as given, so the next argument is not taken in its place.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "window-id") {
            if (!value) {
                if (i + 1 == args.size()) return CommandLineError{std::string(arg) + " needs a window id"};
                // Advancing i consumes the next argument whatever it looks like: "--window-id
                // --root" fails with '--root' as the bad id.
                value = args[++i];
            }
            window_id = parse_window_id(*value);
            if (!window_id) {
                return CommandLineError{"'" + std::string(*value) +
                                        "' is not a window id (0x... or decimal)"};
            }
        } else if (value) {
            return CommandLineError{"option " + std::string(arg.substr(0, arg.find('='))) +
                                    " takes no value"};
        } else if (name == "root") {
            root = true;
        } else if (name == "help" || name == "h") {
            // Parsing goes on, so a later bad argument is still an error, and the last of help and
            // version wins.
            line.action = CommandLine::Action::Help;
        } else if (name == "version") {
            line.action = CommandLine::Action::Version;
        } else if (name.empty()) {
            return CommandLineError{"unexpected argument '" + std::string(arg) + "'"};
        } else {
            return CommandLineError{"unknown option '" + std::string(arg) + "'"};
        }
    }

    if (window_id) {
        line.hosted = true;
        line.window = *window_id;
    } else if (xscreensaver_window != nullptr && xscreensaver_window[0] != '\0') {
        // A framework that sets the variable runs its programs with --root, or with nothing.
        const auto named = parse_window_id(xscreensaver_window);
        // Not a usage error, so main exits with status 1 and leaves out the usage line.
        if (!named) {
            return CommandLineError{
                .message = "XSCREENSAVER_WINDOW=" + shown_value(xscreensaver_window) + " names no window",
                .usage = false};
        }
        line.hosted = true;
        line.window = *named;
    } else if (root) {
        // The window stays 0, which stands for the root window.
        line.hosted = true;
    }
    return line;
}

std::string usage() {
    return "usage: dizirar8 [--root | --window-id ID] [--help] [--version]";
}

std::string help_text() {
    // The raw string's leading newline ends the usage line; the last line has none because main
    // prints with puts, which adds it.
    return usage() + R"(

Without options, dizirar8 covers every monitor with its own window and plays the
show until a key, a click or a mouse move.

Hosted mode, for screen-saver frameworks and their previews: the show is drawn into
a window that is handed over, with no window of its own, no single-instance lock and
no exit on input; it ends on SIGTERM, SIGINT or SIGHUP, or when the window goes.

  --root            draw on the window named in XSCREENSAVER_WINDOW, else on the
                    root window of the display's screen
  --window-id ID    draw on window ID (0x... or decimal); wins over the variable
  --help            this text
  --version         the program's version)";
}

std::string version_text() {
    // DIZIRAR8_VERSION has to be a string literal, since the two are joined at compile time.
    return "dizirar8 " DIZIRAR8_VERSION;
}

}  // namespace dizirar8
