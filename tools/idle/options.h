// The watcher's command line: how long the session must be idle before the show,
// whether to say what it does, and the switches that turn it on and off at login.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dizirar8::idle {

using Milliseconds = std::chrono::milliseconds;

inline constexpr Milliseconds k_default_timeout{10 * 60 * 1000};

struct IdleOptions {
    enum class Action { Watch, Enable, Disable, Help, Version };
    Action action = Action::Watch;
    Milliseconds timeout = k_default_timeout;
    // Whether --timeout was given, so that --enable writes it into the entry.
    bool timeout_given = false;
    bool verbose = false;
};

// What is wrong with the command line, in one line (status 2 with the usage line).
struct OptionsError {
    std::string message;
};

// A duration as people write it: a whole number with a unit, s, m or h, or several
// such ("1h30m"); a bare number is seconds. Zero and anything past what an idle timer
// holds (2^32 - 1 ms) are none.
std::optional<Milliseconds> parse_duration(std::string_view text);

// A duration the way parse_duration reads it back, in its largest whole unit.
std::string format_duration(Milliseconds duration);

// `args` without the program's name.
std::variant<IdleOptions, OptionsError> parse_options(std::span<const std::string_view> args);

std::string usage();
std::string help_text();
std::string version_text();

}  // namespace dizirar8::idle
