// The command line Windows starts the screen saver with: every form the system and
// the settings dialog use, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "saver_command_line.h"

namespace dizirar8 {
namespace {

using Action = SaverCommand::Action;

struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::uint64_t window;
};

TEST(SaverCommandLine, ReadsEveryFormWindowsPasses) {
    const Case cases[] = {
        {{}, Action::Settings, 0},  // double-clicked, or Install's settings
        {{"/s"}, Action::Show, 0},
        {{"/S"}, Action::Show, 0},
        {{"-s"}, Action::Show, 0},
        {{"/p", "1234"}, Action::Preview, 1234},
        {{"/P", "66052"}, Action::Preview, 66052},
        {{"/p:1234"}, Action::Preview, 1234},
        {{"-p", "18446744073709551615"}, Action::Preview, 18446744073709551615u},
        {{"/c"}, Action::Settings, 0},
        {{"/C:5678"}, Action::Settings, 5678},
        {{"/c", "5678"}, Action::Settings, 5678},
        {{"/c:"}, Action::Settings, 0},
        {{"/a"}, Action::Password, 0},
        {{"/A", "4242"}, Action::Password, 0},
    };
    for (const Case& c : cases) {
        const std::string shown = c.args.empty() ? "(nothing)" : std::string(c.args[0]);
        const auto parsed = parse_saver_command(c.args);
        ASSERT_TRUE(std::holds_alternative<SaverCommand>(parsed))
            << shown << ": " << std::get<std::string>(parsed);
        const SaverCommand& command = std::get<SaverCommand>(parsed);
        EXPECT_EQ(command.action, c.action) << shown;
        EXPECT_EQ(command.window, c.window) << shown;
    }
}

TEST(SaverCommandLine, RefusesWhatIsNoCommand) {
    const std::vector<std::vector<std::string_view>> cases = {
        {"s"},        // no / or -
        {"/"},        // no letter
        {"/x"},       // no such letter
        {"/save"},    // a word, not a letter
        {"/s", "1"},  // /s takes nothing
        {"/s:1"},
        {"/p"},          // the preview's window is needed
        {"/p", "0"},     // and is a window
        {"/p", "0x10"},  // in decimal
        {"/p", "-5"},
        {"/p", "12ab"},
        {"/p", "18446744073709551616"},  // past 64 bits
        {"/p", "12", "34"},              // one value at most
        {"/c", "owner"},
        {"/s", "/p", "12"},
    };
    for (const auto& args : cases) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parse_saver_command(args))) << args[0];
    }
}

}  // namespace
}  // namespace dizirar8
