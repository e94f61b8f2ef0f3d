// The render tool's command line: what each option sets, what is refused and why,
// and how long a run is and how many frames it makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "show_time.h"

namespace dizirar8::render {
namespace {

// parse_options hands back a variant: Options when the arguments are taken, a one-line message
// when they are refused. The tests below check which one it holds before they read it.
TEST(RenderOptions, ParsesWhatItIsGiven) {
    const auto parsed = parse_options(
        {"--seed", "42", "--passes", "3", "--size", "3840x2160", "--png", "a.png", "--trace", "-"});
    // ASSERT, not EXPECT: the test has to stop here on a refusal, as std::get<Options> would throw
    // std::bad_variant_access.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.passes, 3);
    EXPECT_EQ(o.width, 3840);
    EXPECT_EQ(o.height, 2160);
    EXPECT_EQ(o.png, "a.png");
    EXPECT_EQ(o.trace, "-");

    // No arguments at all is a valid command line. The frame counts further down lean on these
    // defaults: one pass at 10 fps makes 540 frames.
    const Options defaults = std::get<Options>(parse_options({}));
    EXPECT_EQ(defaults.seed, 1u);
    EXPECT_EQ(defaults.passes, 1);
    EXPECT_EQ(defaults.width, 1920);
    EXPECT_EQ(defaults.height, 1080);
    EXPECT_FALSE(defaults.png);
    EXPECT_FALSE(defaults.svg);
    EXPECT_FALSE(defaults.trace);
    EXPECT_FALSE(defaults.frames);
    // Left out must stay distinct from zero: without --at a run lasts its passes, with --at 0 it
    // lasts 0 s.
    EXPECT_FALSE(defaults.at);
    EXPECT_EQ(defaults.fps, 10);
    EXPECT_FALSE(defaults.help);
}

TEST(RenderOptions, ParsesTheVectorTimelapseAndMomentOptions) {
    const auto parsed = parse_options({"--svg", "a.svg", "--frames", "out/", "--fps", "25", "--at", "30.5"});
    // The streamed std::get<std::string> runs only when the assertion fails, and then the variant
    // does hold the message.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.svg, "a.svg");
    EXPECT_EQ(o.frames, "out/");
    EXPECT_EQ(o.fps, 25);
    // 30.5 has an exact binary form, so plain equality is fine here.
    EXPECT_EQ(o.at, 30.5);
    // Help may come after other options, and -h is the same as --help.
    EXPECT_TRUE(std::get<Options>(parse_options({"--svg", "x", "-h"})).help);
    EXPECT_TRUE(std::get<Options>(parse_options({"--help"})).help);
}

TEST(RenderOptions, AcceptsTheEdgesOfEachRange) {
    // 4294967295 is the largest 32-bit seed and 16384 the longest side; one more of either is
    // refused in the table of bad arguments below. Parsing does not hold --at against the passes,
    // which takes a pass length: that is left to check_moment.
    const std::vector<std::vector<std::string>> good = {
        {"--size", "16384x1"},
        {"--size", "1x16384"},
        {"--seed", "0"},
        {"--seed", "4294967295"},
        {"--at", "0"},
        {"--at", "100", "--passes", "2"},  // the order does not matter
        {"--at", std::string(400, '0')},
        {"--at", "0." + std::string(400, '0') + "1"},  // too small for a double: 0
        {"--at", std::string(400, '0') + "30.5" + std::string(400, '0')},
        {"--frames", "f", "--fps", "1"},
        {"--frames", "f", "--fps", "1000"},
    };
    for (const auto& args : good) {
        const auto parsed = parse_options(args);
        EXPECT_TRUE(std::holds_alternative<Options>(parsed))
            << args[0] << " " << args[1] << ": " << std::get<std::string>(parsed);
    }
}

TEST(RenderOptions, RejectsBadArgumentsWithOneLineSayingWhatIsWrong) {
    // A value left out and a bad value get different words: --seed alone "needs a value", while
    // --seed -1 takes -1 as the value and "wants" another. --at takes plain decimals only, so 1e1,
    // inf and nan are refused although strtod would read them. --fps 10 without --frames is
    // refused even though 10 is the default, so the parser has to know that the option was given,
    // not just its value.
    const struct {
        std::vector<std::string> args;
        const char* says;  // a part of the message
    } bad[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unknown option 'extra'"},
        {{"--seed"}, "--seed needs a value"},
        {{"--seed", "-1"}, "--seed wants"},
        {{"--seed", "4294967296"}, "--seed wants"},
        {{"--seed", "12abc"}, "'12abc'"},
        {{"--passes", "0"}, "--passes wants"},
        {{"--passes", "x"}, "--passes wants"},
        {{"--size", "1920"}, "--size wants WxH"},
        {{"--size", "0x10"}, "--size wants"},
        {{"--size", "16385x10"}, "--size wants"},
        {{"--size", "10x-3"}, "--size wants"},
        {{"--size", "axb"}, "--size wants"},
        {{"--png", ""}, "--png wants a file name"},
        {{"--svg", ""}, "--svg wants a file name"},
        {{"--frames", ""}, "--frames wants a folder name"},
        {{"--trace"}, "--trace needs a value"},
        {{"--frames", "f", "--fps", "0"}, "--fps wants"},
        {{"--frames", "f", "--fps", "1001"}, "--fps wants"},
        {{"--frames", "f", "--fps", "2.5"}, "--fps wants"},
        {{"--fps", "10"}, "--fps goes with --frames"},
        {{"--at", "-1"}, "--at wants"},
        {{"--at", "1e1"}, "--at wants"},
        {{"--at", "inf"}, "--at wants"},
        {{"--at", "nan"}, "--at wants"},
        {{"--at", "."}, "--at wants"},
        {{"--at", "1.2.3"}, "--at wants"},
        {{"--at", ""}, "--at wants"},
    };
    for (const auto& c : bad) {
        const auto parsed = parse_options(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.args[0];
        const std::string& message = std::get<std::string>(parsed);
        // Only a part is matched, so the rest of the wording can change without touching the
        // table.
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(PassLength, IsWhatAPassOfTheShowTakesOnTheVirtualClock) {
    // 1,881 short waits of 25 ms, then 2 s and 5 s, from any seed.
    for (const std::uint32_t seed : {1u, 7u, 4294967295u})
        EXPECT_EQ(pass_microseconds(seed), 54025000) << seed;
}

// The moments and frame counts follow the pass length they are given: the show's own,
// and a made-up one that shows no other length is built in.
constexpr std::int64_t kMadeUpPass = 10000000;

// The limit is passes times pass length, 3 x 54.025 = 162.075 s for three. The slack lies between
// two rows: 1e-13 s over is let through, 1e-7 s over is refused. The message gives the length
// without trailing zeros, "10 s" but "12.345678 s", and says "1 pass" but "3 passes". A 1 with 400
// zeros is past the range of a double, so the message says "beyond 1e308" in place of the digits.
TEST(RenderOptions, RefusesAMomentPastTheEndOfThePassesAndNoEarlierOne) {
    const std::int64_t pass = pass_microseconds(1);
    const struct {
        std::vector<std::string> args;
        std::int64_t pass;
        const char* refusal;  // nullptr when the moment is fine
    } cases[] = {
        {{"--at", "54.025"}, pass, nullptr},
        {{"--at", "54.0250000000001"}, pass, nullptr},  // the slack of the clock's sums
        {{"--passes", "3", "--at", "162.075"}, pass, nullptr},
        {{"--at", "54.03"}, pass, "--at 54.03 is past the end of 1 pass (1 x 54.025 s)"},
        {{"--at", "54.0250001"}, pass, "--at 54.0250001 is past the end of 1 pass (1 x 54.025 s)"},
        {{"--at", "200", "--passes", "3"}, pass, "--at 200 is past the end of 3 passes (3 x 54.025 s)"},
        {{"--at", "10"}, kMadeUpPass, nullptr},
        {{"--at", "10.5"}, kMadeUpPass, "--at 10.5 is past the end of 1 pass (1 x 10 s)"},
        {{"--at", "12.5"}, 12345678, "--at 12.5 is past the end of 1 pass (1 x 12.345678 s)"},
        {{"--at", "00030.500"}, pass, nullptr},
        {{"--at", "1" + std::string(400, '0')},
         pass,
         "--at beyond 1e308 is past the end of 1 pass (1 x 54.025 s)"},
        {{}, kMadeUpPass, nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_options(c.args);
        // The refused moments have to get through the parser too; it is check_moment that turns
        // them down.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        const auto refusal = check_moment(std::get<Options>(parsed), c.pass);
        // No refusal becomes "none" on both sides, so one comparison covers both kinds of row, and
        // an unexpected refusal shows its text.
        EXPECT_EQ(refusal.value_or("none"), c.refusal ? c.refusal : "none");
    }
}

TEST(RenderOptions, ARunLastsItsPassesOrUntilAtAndMakesAFrameForEachStepPassed) {
    const std::int64_t pass = pass_microseconds(1);
    const struct {
        std::vector<std::string> args;
        std::int64_t pass;
        double seconds;
        // Needs 64 bits: a million passes at 1000 fps make 54,025,000,000 frames.
        std::int64_t frames;
    } runs[] = {
        {{}, pass, 54.025, 540},
        {{"--fps", "1"}, pass, 54.025, 54},
        {{"--fps", "40"}, pass, 54.025, 2161},  // the last frame falls on the very end
        {{"--fps", "1000"}, pass, 54.025, 54025},
        {{"--passes", "3", "--fps", "10"}, pass, 162.075, 1620},
        {{"--passes", "1000000", "--fps", "1000"}, pass, 54025000.0, 54025000000},
        {{"--at", "30"}, pass, 30.0, 300},
        {{"--at", "0.25", "--fps", "4"}, pass, 0.25, 1},
        {{"--at", "0.05", "--fps", "10"}, pass, 0.05, 0},
        {{"--at", "0"}, pass, 0.0, 0},
        {{"--at", "54.025", "--fps", "40"}, pass, 54.025, 2161},
        {{"--passes", "2", "--fps", "3"}, kMadeUpPass, 20.0, 60},
        {{"--fps", "7"}, 1500000, 1.5, 10},
    };
    for (const auto& r : runs) {
        std::vector<std::string> args = r.args;
        // --fps is refused without --frames, so the pair goes in front of each row's own
        // arguments.
        args.insert(args.begin(), {"--frames", "f"});
        const auto parsed = parse_options(args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
        const Options& o = std::get<Options>(parsed);
        EXPECT_DOUBLE_EQ(run_seconds(o, r.pass), r.seconds) << args[2];
        EXPECT_EQ(frame_count(o, r.pass), r.frames) << args[2] << " " << (args.size() > 3 ? args[3] : "");
    }
}

TEST(RenderOptions, HelpNamesEveryOptionAndGivesExamples) {
    const std::string help = help_text(pass_microseconds(1));
    for (const char* option : {"--seed", "--passes", "--at", "--size", "--png", "--svg", "--frames", "--fps",
                               "--trace", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
        // The usage line does not have to name --help, so "usage:" is looked for in its place. The
        // std::string makes this a comparison of text; two const char* would compare addresses.
        EXPECT_NE(usage().find(option == std::string("--help") ? "usage:" : option), std::string::npos)
            << option;
    }
    EXPECT_NE(help.find("Examples:"), std::string::npos);
    EXPECT_NE(help.find("frame-%06d.png"), std::string::npos);
    // The figure comes from the argument, 54,025,000 microseconds written as seconds, so the help
    // follows the show if its length changes.
    EXPECT_NE(help.find("a pass lasts 54.025 s"), std::string::npos);
    EXPECT_EQ(usage().find('\n'), std::string::npos);
}

// The Windows build writes the trace alone: its help shows only that, and the picture
// options are refused in one line, not taken and then turned down.
TEST(RenderOptions, ATraceOnlyBuildShowsAndTakesOnlyWhatItHas) {
    // The calls without a Build argument above get the full set of options; TraceOnly has to be
    // asked for, in help_text, usage and parse_options alike.
    const std::string help = help_text(pass_microseconds(1), Build::TraceOnly);
    const std::string line = usage(Build::TraceOnly);
    for (const char* option : {"--seed", "--passes", "--at", "--trace", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const char* option : {"--size", "--png", "--svg", "--frames", "--fps"}) {
        EXPECT_EQ(help.find(option), std::string::npos) << option;
        EXPECT_EQ(line.find(option), std::string::npos) << option;
        // --trace - is fine in this build, so the refusal can only come from the option after it.
        const auto parsed = parse_options({"--trace", "-", option, "1"}, Build::TraceOnly);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << option;
        const std::string& message = std::get<std::string>(parsed);
        // The whole message is compared, which shows that the build is checked before the value: 1
        // is no WxH for --size, and --fps has no --frames here, yet neither of those complaints
        // may come first.
        EXPECT_EQ(message, std::string(option) + " is not in this build, which writes --trace only");
    }
    EXPECT_NE(help.find("Examples:"), std::string::npos);
    EXPECT_NE(help.find("a pass lasts 54.025 s"), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The other side of the refusals: the options this build keeps still work together.
    const auto parsed =
        parse_options({"--seed", "5", "--passes", "2", "--at", "30", "--trace", "-"}, Build::TraceOnly);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<Options>(parsed).trace, "-");
}

}  // namespace
}  // namespace dizirar8::render
