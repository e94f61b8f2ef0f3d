// What one-line messages share: values that came from outside (an environment
// variable, an argument) as a message may show them, so that nothing in them can break
// the line, drive the terminal or make the line endless; and the lines every platform
// writes alike.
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

// Why the show stops where Cairo cannot draw into its picture of `width` x `height`
// pixels: the same line on every platform.
std::string cannot_draw_into(int width, int height);

}  // namespace dizirar8
