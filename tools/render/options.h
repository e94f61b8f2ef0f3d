// The render tool's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dizirar8::render {

struct Options {
    std::uint32_t seed = 1;
    int passes = 1;
    int width = 1920;
    int height = 1080;
    std::optional<std::string> png;
    std::optional<std::string> svg;
    std::optional<std::string> trace;   // "-" for standard output
    std::optional<std::string> frames;  // the folder the frames go to
    int fps = 10;
    // Seconds of show time at which the run stops; the end of the passes when empty.
    std::optional<double> at;
    bool help = false;
};

inline constexpr int kMaxSide = 16384;
inline constexpr int kMaxFps = 1000;
// The virtual clock adds up its 25 ms waits in floating point, so moments of show time
// are compared with this much slack.
inline constexpr double kSlackSeconds = 1e-9;

// What a build of the tool writes: everything, or the trace alone (the Windows build,
// which has no PNG or SVG writer). Its usage and help show only what it has, and it
// refuses the rest with one line.
enum class Build { Full, TraceOnly };

// The options, or what is wrong with the command line in one line.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args,
                                                 Build build = Build::Full);

// The rest takes the length of a pass as the show tells it (show_time.h), in
// microseconds of show time.

// What is wrong with --at for passes of that length, in one line: a moment past their end.
std::optional<std::string> check_moment(const Options& options, std::int64_t pass_microseconds);
// Seconds of show time the run covers: --at, else the whole passes.
double run_seconds(const Options& options, std::int64_t pass_microseconds);
// How many frames --frames writes: one for each 1/fps s of show time that has fully
// passed by the end of the run (frame k shows the picture at k/fps s).
std::int64_t frame_count(const Options& options, std::int64_t pass_microseconds);

// The one-line usage shown with errors.
std::string usage(Build build = Build::Full);
// Every option, with examples, for --help.
std::string help_text(std::int64_t pass_microseconds, Build build = Build::Full);

// Says what is wrong, with the usage, on standard error; the exit status for it.
int usage_error(const std::string& what, Build build = Build::Full);

// What a run was asked for, and the length of its pass.
struct Request {
    Options options;
    std::int64_t pass_microseconds = 0;
};
// The command line read and checked; or, when the run ends there (the help printed,
// what is wrong said), its exit status.
std::variant<Request, int> read_command_line(int argc, char** argv, Build build = Build::Full);

}  // namespace dizirar8::render
