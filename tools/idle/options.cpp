// Reading the watcher's command line.
#include "options.h"

#include <charconv>
#include <cstdint>

namespace dizirar8::idle {

namespace {

// What ext_idle_notifier_v1 and org_kde_kwin_idle take: milliseconds in 32 bits.
constexpr std::uint64_t k_longest_ms = 0xffffffffULL;

// The letters are case-sensitive and 'm' is minutes: "500ms" is refused, because the 's' left
// after "500m" does not start with a number.
std::optional<std::uint64_t> unit_ms(char unit) {
    switch (unit) {
        case 's':
            return 1000;
        case 'm':
            return 60 * 1000;
        case 'h':
            return 60 * 60 * 1000;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Takes number and unit pairs from the front and adds them up: "1h30m" gives 3600000 + 1800000 =
// 5400000. A lone number is in seconds, so "90" gives 90000.
std::optional<Milliseconds> parse_duration(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t total = 0;
    while (!text.empty()) {
        std::uint64_t count = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        // Fails when no digit comes first, which refuses signs and spaces, and when the number
        // does not fit 64 bits.
        if (ec != std::errc{}) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
        std::uint64_t scale = 1000;
        if (!text.empty()) {
            const auto unit = unit_ms(text.front());
            if (!unit) return std::nullopt;
            scale = *unit;
            text.remove_prefix(1);
        } else if (total != 0) {
            // "1m30" is not a duration: after a unit, every number needs its own.
            return std::nullopt;
        }
        // Divides so that the product cannot overflow before it is judged: for hours the limit is
        // 4294967295 / 3600000 = 1193, and "1194h" stops here.
        if (count > k_longest_ms / scale) return std::nullopt;
        total += count * scale;
        // Parts that fit can still add up to too much: "1193h3m" is 4294800000 + 180000 =
        // 4294980000.
        if (total > k_longest_ms) return std::nullopt;
    }
    // Zero must not get through: the hold timer takes a duration of 0 as an order to disarm.
    if (total == 0) return std::nullopt;
    return Milliseconds(total);
}

std::string format_duration(Milliseconds duration) {
    const auto ms = duration.count();
    // The largest unit that divides evenly is used, so 5400000 gives "90m", not "1h30m". For whole
    // seconds above zero parse_duration() reads back the same value, which the autostart entry's
    // --timeout depends on.
    if (ms % (60 * 60 * 1000) == 0) return std::to_string(ms / (60 * 60 * 1000)) + "h";
    if (ms % (60 * 1000) == 0) return std::to_string(ms / (60 * 1000)) + "m";
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    // Not a whole second: only a unit test's timer gets here; say it in seconds and
    // keep the rest out of the way.
    return std::to_string((ms + 999) / 1000) + "s";
}

std::variant<IdleOptions, OptionsError> parse_options(std::span<const std::string_view> args) {
    IdleOptions options;
    bool enable = false;
    bool disable = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (name.starts_with("--")) {
            name.remove_prefix(2);
            if (const auto equals = name.find('='); equals != std::string_view::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
        } else if (name.starts_with("-") && name.size() == 2) {
            // One dash takes exactly one letter, so "-t10m" is refused and the value has to be the
            // next argument.
            name.remove_prefix(1);
        } else {
            return OptionsError{"unexpected argument '" + std::string(arg) + "'"};
        }
        if (name == "timeout" || name == "t") {
            if (!value) {
                if (i + 1 == args.size()) return OptionsError{std::string(arg) + " needs a duration"};
                // Taken whatever it looks like: "--timeout --verbose" fails because '--verbose' is
                // no duration.
                value = args[++i];
            }
            const auto timeout = parse_duration(*value);
            if (!timeout) {
                return OptionsError{"'" + std::string(*value) + "' is not a timeout (such as 90s, 10m, 1h)"};
            }
            options.timeout = *timeout;
            options.timeout_given = true;
            continue;
        }
        // Only the timeout takes a value, so an '=' with any other name, known or not, ends here.
        if (value) return OptionsError{"option --" + std::string(name) + " takes no value"};
        if (name == "verbose" || name == "v") {
            options.verbose = true;
        } else if (name == "enable") {
            enable = true;
        } else if (name == "disable") {
            disable = true;
        } else if (name == "help" || name == "h") {
            // Reading goes on after this, so a bad argument further along is still an error; of
            // help and version, the later one wins.
            options.action = IdleOptions::Action::Help;
        } else if (name == "version") {
            options.action = IdleOptions::Action::Version;
        } else {
            return OptionsError{"unknown option '" + std::string(arg) + "'"};
        }
    }
    if (enable && disable) return OptionsError{"--enable and --disable cannot go together"};
    // Help and version win over --enable and --disable, wherever they stand.
    if (options.action == IdleOptions::Action::Watch) {
        if (enable) options.action = IdleOptions::Action::Enable;
        if (disable) options.action = IdleOptions::Action::Disable;
    }
    // Can be judged only after the loop, as the two options may come in either order.
    if (options.action == IdleOptions::Action::Disable && options.timeout_given) {
        return OptionsError{"--disable takes no --timeout"};
    }
    return options;
}

std::string usage() {
    return "usage: dizirar8-idle [--timeout DURATION] [--verbose] [--enable | --disable] [--help] "
           "[--version]";
}

std::string help_text() {
    return usage() + R"(

Waits until the session has had no input for DURATION, runs dizirar8 until it ends,
and waits again for the user to come back and for the next idle. No show starts
while a video player or a browser holds the screen saver off, or over a lock screen.

  --timeout DURATION  idle time before the show: 90s, 10m, 1h or 1h30m (10m)
  --verbose           say which idle source is used and what happens
  --enable            start the watcher at login (writes its autostart entry,
                      with this --timeout)
  --disable           no longer start it at login
  --help              this text
  --version           the program's version)";
}

std::string version_text() {
    // The macro must be a string literal, since the two are joined at compile time.
    return "dizirar8-idle " DIZIRAR8_VERSION;
}

}  // namespace dizirar8::idle
