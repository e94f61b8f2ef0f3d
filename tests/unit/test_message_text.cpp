// Values from outside as the messages show them.
#include <gtest/gtest.h>

#include <string>

#include "platform/message_text.h"

namespace dizirar8 {
namespace {

// Runs shown_value over a table of raw values and the exact text expected for each. Plain text,
// valid letters beyond ASCII included, comes back unchanged; an empty value, or one with control
// characters, broken UTF-8 or spaces and quotes, comes back quoted and escaped.
TEST(ShownValue, KeepsPlainValuesAndQuotesTheRestOnOneLineOfBoundedLength) {
    const std::string long_value(100000, 'a');
    const struct {
        const char* name;
        std::string value;
        std::string shown;
    } cases[] = {
        {"a display name", ":0", ":0"},
        {"a host and screen", "host.example:10.1", "host.example:10.1"},
        {"a path with letters beyond ASCII", "/run/user/1000/wayland-\u00e9",
         "/run/user/1000/wayland-\u00e9"},
        {"empty", "", "\"\""},
        {"a line end", ":75\n", "\":75\\n\""},
        {"a tab and a carriage return", "a\tb\r", "\"a\\tb\\r\""},
        {"an escape sequence", ":0\x1b[2J", "\":0\\x1b[2J\""},
        {"a delete", "x\x7f", "\"x\\x7f\""},
        {"a C1 control in UTF-8",
         "x\xc2\x9b"
         "2J",
         "\"x\\xc2\\x9b2J\""},
        {"a byte that is no UTF-8", "x\xff", "\"x\\xff\""},
        {"a cut UTF-8 sequence", "x\xe2\x80", "\"x\\xe2\\x80\""},
        {"spaces and quotes", "a b'c\"d\\", "\"a b'c\\\"d\\\\\""},
        {"long", long_value, "\"" + std::string(kShownValueMost, 'a') + "\"..."},
        {"exactly the longest", std::string(kShownValueMost, 'a'), std::string(kShownValueMost, 'a')},
        // Cut before an escape or a character that would not fit whole.
        {"long, an escape at the cut", std::string(kShownValueMost - 2, 'a') + "\n\n",
         "\"" + std::string(kShownValueMost - 2, 'a') + "\\n\"..."},
        {"long, a character at the cut", std::string(kShownValueMost - 1, 'a') + "\u00e9",
         "\"" + std::string(kShownValueMost - 1, 'a') + "\"..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_value(c.value), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace dizirar8
