// The render tool's command line.
#include <gtest/gtest.h>

#include "options.h"

namespace dizirar8::render {
namespace {

TEST(RenderOptions, ParsesWhatItIsGiven) {
    const auto parsed =
        parse_options({"--seed", "42", "--passes", "3", "--size", "3840x2160", "--png", "a.png", "--trace", "-"});
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.passes, 3);
    EXPECT_EQ(o.width, 3840);
    EXPECT_EQ(o.height, 2160);
    EXPECT_EQ(o.png, "a.png");
    EXPECT_EQ(o.trace, "-");

    const Options defaults = std::get<Options>(parse_options({}));
    EXPECT_EQ(defaults.seed, 1u);
    EXPECT_EQ(defaults.passes, 1);
    EXPECT_EQ(defaults.width, 1920);
    EXPECT_EQ(defaults.height, 1080);
    EXPECT_FALSE(defaults.png);
    EXPECT_FALSE(defaults.trace);
}

TEST(RenderOptions, RejectsBadArgumentsWithOneLine) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},          {"extra"},           {"--seed"},          {"--seed", "-1"},
        {"--seed", "4294967296"}, {"--seed", "12abc"}, {"--passes", "0"},  {"--passes", "x"},
        {"--size", "1920"},   {"--size", "0x10"},  {"--size", "16385x10"}, {"--size", "10x-3"},
        {"--size", "axb"},    {"--png", ""},       {"--trace"},
    };
    for (const auto& args : bad) {
        const auto parsed = parse_options(args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << args[0];
        const std::string& message = std::get<std::string>(parsed);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(std::holds_alternative<Options>(parse_options({"--size", "16384x1"})));
}

}  // namespace
}  // namespace dizirar8::render
