// Values that came from outside (an environment variable, an argument) as a one-line
// message may show them: nothing in them can break the line, drive the terminal or
// make the line endless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dizirar8 {

// The longest value shown whole, in bytes of what is shown.
inline constexpr std::size_t kShownValueMost = 80;

// `value` as it is when it is short and plain (printable, no space or quote); else in
// double quotes, with control bytes, bytes that are no UTF-8, backslashes and quotes
// escaped (\n, \t, \x1b, \\, \"), and cut after kShownValueMost bytes with "...".
std::string shown_value(std::string_view value);

}  // namespace dizirar8
