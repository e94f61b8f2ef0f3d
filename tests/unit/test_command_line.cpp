// The program's command line: which window the show goes to (its own, a handed-over
// one, the root window), which source wins, and what is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace dizirar8 {
namespace {

// Null stands for an unset variable, so a case that leaves it out tests the arguments alone. The
// list holds only what follows the program's name, and the views point at string literals, which
// outlive the call.
std::variant<CommandLine, CommandLineError> parse(std::vector<std::string_view> args,
                                                  const char* variable = nullptr) {
    return parse_command_line(args, variable);
}

// A window of 0 carries no id: with hosted false the show opens its own window, with hosted true
// it goes to the root window.
struct TargetCase {
    std::vector<std::string_view> args;
    const char* variable;
    bool hosted;
    std::uint32_t window;
};

TEST(CommandLine, ChoosesTheWindowTheShowGoesTo) {
    // The rows fix the order of precedence: --window-id beats the variable, and the variable beats
    // a bare --root, so --root with 0x400008 gives 0x400008. --window-id wins on either side of
    // --root, and the last of two counts, so 7 then 9 gives 9. Once it is given, even a variable
    // that is no number raises no error.
    const TargetCase cases[] = {
        {{}, nullptr, false, 0},
        {{}, "", false, 0},  // set but empty is not set
        {{"--root"}, nullptr, true, 0},
        {{"-root"}, nullptr, true, 0},
        {{"--root"}, "0x400008", true, 0x400008},
        {{}, "0x400008", true, 0x400008},
        {{"--window-id", "0x2a"}, nullptr, true, 0x2a},
        {{"-window-id", "42"}, nullptr, true, 42},
        {{"--window-id=0X2A"}, nullptr, true, 0x2a},
        {{"--root", "--window-id", "0x1c00003"}, "0x400008", true, 0x1c00003},
        {{"--window-id", "0x1c00003", "--root"}, "not even a number", true, 0x1c00003},
        {{"--window-id", "7", "--window-id", "9"}, nullptr, true, 9},
        {{"--window-id", "4294967295"}, nullptr, true, 4294967295u},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto a : c.args) shown += std::string(a) + ' ';
        // The null check must stay, since appending a null char pointer to a std::string is
        // undefined.
        SCOPED_TRACE(shown + "XSCREENSAVER_WINDOW=" + (c.variable ? c.variable : "(unset)"));
        const auto parsed = parse(c.args, c.variable);
        // An assertion that stops the test here keeps the std::get below from throwing on an error
        // result. The message after it is evaluated only on failure, when the variant does hold
        // the error.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<CommandLineError>(parsed).message;
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.action, CommandLine::Action::Show);
        EXPECT_EQ(line.hosted, c.hosted);
        EXPECT_EQ(line.window, c.window);
    }
}

TEST(CommandLine, HelpAndVersionWhateverElseIsGiven) {
    EXPECT_EQ(std::get<CommandLine>(parse({"--help"})).action, CommandLine::Action::Help);
    EXPECT_EQ(std::get<CommandLine>(parse({"-h", "--root"})).action, CommandLine::Action::Help);
    EXPECT_EQ(std::get<CommandLine>(parse({"--root", "--version"}, "0x1")).action,
              CommandLine::Action::Version);
}

// The text in says need only occur somewhere in the message; usage is true when the command line
// itself is at fault.
struct ErrorCase {
    std::vector<std::string_view> args;
    const char* variable;
    std::string_view says;
    bool usage;
};

TEST(CommandLine, RefusesWhatItCannotUseInOneLine) {
    // 4294967296 is one past the largest 32-bit id, which the test above accepts. 0 is refused
    // because a window of 0 already means that no id was given. The word after --window-id is
    // taken as its value even with a leading dash, so -5 is reported as a bad id and not as an
    // unknown option.
    const ErrorCase cases[] = {
        {{"--frobnicate"}, nullptr, "unknown option '--frobnicate'", true},
        {{"--root", "-x"}, nullptr, "unknown option '-x'", true},
        {{"stray"}, nullptr, "unexpected argument 'stray'", true},
        {{"-"}, nullptr, "unexpected argument '-'", true},
        {{"--window-id"}, nullptr, "--window-id needs a window id", true},
        {{"--window-id", "0x"}, nullptr, "'0x' is not a window id", true},
        {{"--window-id", "0xzz"}, nullptr, "'0xzz' is not a window id", true},
        {{"--window-id", "12abc"}, nullptr, "'12abc' is not a window id", true},
        {{"--window-id", "-5"}, nullptr, "'-5' is not a window id", true},
        {{"--window-id", "0"}, nullptr, "'0' is not a window id", true},
        {{"--window-id", "4294967296"}, nullptr, "'4294967296' is not a window id", true},
        {{"--window-id="}, nullptr, "'' is not a window id", true},
        {{"--root=yes"}, nullptr, "option --root takes no value", true},
        // The variable is the environment's fault, not the command line's.
        {{"--root"}, "zz", "XSCREENSAVER_WINDOW=zz names no window", false},
        {{}, "0x", "XSCREENSAVER_WINDOW=0x names no window", false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto a : c.args) shown += std::string(a) + ' ';
        SCOPED_TRACE(shown);
        const auto parsed = parse(c.args, c.variable);
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed));
        const CommandLineError& error = std::get<CommandLineError>(parsed);
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
        EXPECT_EQ(error.message.find('\n'), std::string::npos) << error.message;
        EXPECT_EQ(error.usage, c.usage);
    }
}

TEST(Seed, TakesWhatTheRenderToolsSeedTakes) {
    // A seed is plain decimal digits that fit 32 bits: 007 is 7, and the hexadecimal form that
    // window ids allow is refused, as are signs and spaces.
    const struct {
        std::string_view text;
        std::optional<std::uint32_t> seed;
    } cases[] = {
        {"0", 0u},
        {"5", 5u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    // Comparing whole optionals keeps a refused text apart from a seed of 0.
    for (const auto& c : cases) EXPECT_EQ(parse_seed(c.text), c.seed) << "'" << c.text << "'";
}

}  // namespace
}  // namespace dizirar8
