// Parsing the render tool's command line.
#include "options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "show_time.h"

namespace dizirar8::render {

namespace {

// The whole text must be the number. from_chars skips no spaces and takes no plus sign, and
// anything left over, as in "12x", leaves ptr short of end. For int a minus sign parses, so "-5"
// is refused by the range instead. Leading zeros pass: "007" is 7.
template <typename T>
std::optional<T> whole_number(const std::string& text, T lowest, T highest) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Plain decimal seconds ("30", "12.5"); no signs, exponents, infinities or NaN. Any
// number of digits: a moment too small for a double is 0 (or as near as it gets), one
// too large is infinite, which no run reaches.
std::optional<double> seconds(const std::string& text) {
    // This has to come before from_chars, which by itself would read "-1", "inf" and "nan". Forms
    // such as ".5" and "5." get through; "1.2.3" is stopped below, because parsing ends at the
    // second point.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // An out-of-range number is still well formed: ptr is past its last digit, but from_chars
    // leaves value untouched, so the block below has to set it.
    if (ptr != end || (ec != std::errc{} && ec != std::errc::result_out_of_range)) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small or too large; which, the digits before the point tell.
        const std::size_t whole = text.find_first_not_of('0');
        // The first character that is not a zero decides: in "000.0001" it is the point, so the
        // number was too small; in "0099" followed by hundreds of digits it is a 9, so it was too
        // large.
        const bool large = whole != std::string::npos && text[whole] != '.';
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (std::isnan(value)) return std::nullopt;
    return value;
}

// Splits at the first x, so in "10x20x30" the second part is "20x30", which whole_number refuses.
// Width and height are assigned only once both sides are valid; a refused size leaves them as they
// were.
bool parse_size(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    const auto w = whole_number<int>(text.substr(0, x), 1, kMaxSide);
    const auto h = whole_number<int>(text.substr(x + 1), 1, kMaxSide);
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

// The product is taken in 64-bit integers and divided once, so rounding does not grow with the
// passes: 3 passes of 54025000 give 162075000, then 162.075.
double pass_seconds(int passes, std::int64_t pass_microseconds) {
    return static_cast<double>(passes * pass_microseconds) / 1e6;
}

// Microseconds as plain decimal seconds: "54.025", "2".
std::string seconds_text(std::int64_t microseconds) {
    std::string text = std::to_string(microseconds / 1000000);
    // Adding 1000000 keeps the fraction's leading zeros: for 54025000 the remainder 25000 becomes
    // "1025000", without its first digit "025000", and trimmed "025". Whole seconds trim to
    // nothing and get no point. Expects a length that is not negative.
    std::string fraction = std::to_string(1000000 + microseconds % 1000000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? text : text + "." + fraction;
}

}  // namespace

// Ends without a line break: usage_error adds its own, and help_text continues from it with a raw
// string that starts with one.
std::string usage(Build build) {
    if (build == Build::TraceOnly)
        return "usage: dizirar8-render [--seed N] [--passes N] [--at SECONDS] [--trace FILE|-]";
    return "usage: dizirar8-render [--seed N] [--passes N] [--at SECONDS] [--size WxH] [--png FILE|-] [--svg "
           "FILE|-] "
           "[--frames DIR [--fps N]] [--trace FILE|-]";
}

// The pass length is put in as text, so the help shows the length for the seed given on the same
// command line. The raw strings end at the first closing parenthesis followed by a quote, so the
// help's wording must not contain that pair.
std::string help_text(std::int64_t pass_microseconds, Build build) {
    const std::string pass = seconds_text(pass_microseconds);
    const bool pictures = build == Build::Full;
    std::string text = usage(build) + R"(

Runs the show on a virtual clock, from a seed, and writes what it drew.

  --seed N        the random numbers' seed, 0 to 4294967295 (default 1)
  --passes N      how many passes of the show to run, 1 to 1000000 (default 1);
                  a pass lasts )" +
                       pass + R"( s of show time
  --at SECONDS    stop at this moment of show time instead of at the end of the
                  passes (at most passes x )" +
                       pass + ")\n";
    if (pictures) {
        text += R"(  --size WxH      the picture's size in pixels, each side 1 to 16384 (default 1920x1080)
  --png FILE|-    the picture at the end (or at --at) as a PNG image (- for stdout)
  --svg FILE|-    the same picture as an SVG vector drawing of WxH px (- for stdout)
  --frames DIR    a timelapse: frame-000001.png, ... in the new folder DIR, frame k
                  being the picture at k/fps s of show time
  --fps N         frames per second of show time for --frames, 1 to 1000 (default 10)
)";
    }
    text += R"(  --trace FILE|-  one line per drawing call, wait and random number (- for stdout)
  --help          this text
)";
    if (!pictures) {
        return text + R"(
The trace file is written under another name beside it and named when complete, so
a failed run leaves nothing behind. The pictures (PNG, SVG, timelapse frames) come
from the Linux build of this tool, whose trace has the same bytes.

Examples:
  dizirar8-render --seed 5 --trace show.txt
  dizirar8-render --seed 5 --at 30 --trace -)";
    }
    return text + R"(
At least one of --png, --svg, --frames and --trace is needed. Standard output, a
pipe or a terminal is written straight, at the end of the run. Files are written
with no name and named when complete; the frames are written into
a temporary folder beside DIR that is renamed to DIR at the end. DIR
must not exist yet or be an empty folder. Symbolic links are followed: the file or
folder they lead to is written, and the links stay. Two outputs may not share a
path. A run whose frames would not fit in the free space left for them is refused
as soon as the frames written so far show it. Interrupted by a signal, the tool removes what it had not
finished and ends by that signal.

Examples:
  dizirar8-render --seed 5 --size 3840x2160 --png wallpaper.png
  dizirar8-render --seed 5 --at 30 --svg vines.svg
  dizirar8-render --seed 5 --frames frames --fps 25 && ffmpeg -framerate 25 -i frames/frame-%06d.png show.mp4)";
}

// Reads left to right and returns at the first mistake. An option given twice keeps its last
// value. That some output was asked for is not checked here; the Windows main does that for
// --trace.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args, Build build) {
    Options options;
    // The default of 10 cannot be told from a typed 10, so the check after the loop needs this
    // flag.
    bool fps_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a mistake later in the line is still reported
            // instead of the help.
            options.help = true;
            continue;
        }
        const bool picture_option =
            arg == "--size" || arg == "--png" || arg == "--svg" || arg == "--frames" || arg == "--fps";
        // Stands before the value is looked for, so a lone --png in this build is told that it is
        // not available, not that its value is missing.
        if (build == Build::TraceOnly && picture_option)
            return arg + " is not in this build, which writes --trace only";
        const bool takes_value = arg == "--seed" || arg == "--passes" || arg == "--size" || arg == "--png" ||
                                 arg == "--svg" || arg == "--trace" || arg == "--frames" || arg == "--fps" ||
                                 arg == "--at";
        if (!takes_value) return "unknown option '" + arg + "'";
        if (i + 1 >= args.size()) return "option " + arg + " needs a value";
        // The next argument is the value whatever it looks like: in "--trace --seed 5" the trace
        // file is named "--seed", and "5" is then an unknown option.
        const std::string& value = args[++i];
        if (arg == "--seed") {
            const auto seed =
                whole_number<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!seed) return "--seed wants a whole number from 0 to 4294967295, not '" + value + "'";
            options.seed = *seed;
        } else if (arg == "--passes") {
            const auto passes = whole_number<int>(value, 1, 1000000);
            if (!passes) return "--passes wants a whole number from 1 to 1000000, not '" + value + "'";
            options.passes = *passes;
        } else if (arg == "--size") {
            if (!parse_size(value, options.width, options.height))
                return "--size wants WxH with each side from 1 to 16384, not '" + value + "'";
        } else if (arg == "--fps") {
            const auto fps = whole_number<int>(value, 1, kMaxFps);
            if (!fps) return "--fps wants a whole number from 1 to 1000, not '" + value + "'";
            options.fps = *fps;
            fps_given = true;
        } else if (arg == "--at") {
            options.at = seconds(value);
            if (!options.at) return "--at wants seconds of show time such as 30 or 12.5, not '" + value + "'";
        } else if (value.empty()) {
            // The number options above refuse an empty value in their own words, so only the file
            // and folder options get here.
            return arg == "--trace" ? "--trace wants a file name or -"
                                    : arg + " wants a " + (arg == "--frames" ? "folder" : "file") + " name";
        } else if (arg == "--png") {
            options.png = value;
        } else if (arg == "--svg") {
            options.svg = value;
        } else if (arg == "--frames") {
            options.frames = value;
        } else {
            // Only --trace is left for this branch. A new option added to takes_value needs a
            // branch of its own, or its value would end up as the trace name.
            options.trace = value;
        }
    }
    // Checked after the loop so that --fps may come before --frames.
    if (fps_given && !options.frames) return "--fps goes with --frames DIR";
    return options;
}

// An infinite moment fails this comparison too, so once the check has passed, the moment is finite
// and frame_count can convert its result to an integer.
std::optional<std::string> check_moment(const Options& options, std::int64_t pass_microseconds) {
    // A hair of slack so that "--at 162.075" with three passes is not refused over the last bit.
    if (!options.at || *options.at <= pass_seconds(options.passes, pass_microseconds) + kSlackSeconds)
        return std::nullopt;
    // The shortest text that reads back as the same number: what was typed, in effect.
    char at[32];
    // to_chars writes no terminating zero; written.ptr marks the end. The shortest form of a
    // double takes at most 24 characters, so 32 are enough.
    const auto written = std::to_chars(at, at + sizeof at, *options.at);
    const std::string moment = std::isinf(*options.at) ? "beyond 1e308" : std::string(at, written.ptr);
    return "--at " + moment + " is past the end of " + std::to_string(options.passes) +
           (options.passes == 1 ? " pass" : " passes") + " (" + std::to_string(options.passes) + " x " +
           seconds_text(pass_microseconds) + " s)";
}

double run_seconds(const Options& options, std::int64_t pass_microseconds) {
    return options.at ? *options.at : pass_seconds(options.passes, pass_microseconds);
}

std::int64_t frame_count(const Options& options, std::int64_t pass_microseconds) {
    // Multiplies before dividing, and the division drops the unfinished frame: 54025000 at 10 fps
    // is 540.25, so 540 frames. With a million passes at 1000 fps the product fits 64 bits for
    // passes of up to about two and a half hours.
    if (!options.at) return options.passes * pass_microseconds * options.fps / 1000000;
    // The same slack as the --at check, so that --at 54.025 at 40 fps ends on a frame.
    return static_cast<std::int64_t>(std::floor(*options.at * options.fps + kSlackSeconds * options.fps));
}

// Status 2 marks a wrong command line; a failed write gives 1.
int usage_error(const std::string& what, Build build) {
    std::fprintf(stderr, "dizirar8-render: %s\n%s\n", what.c_str(), usage(build).c_str());
    return 2;
}

// Parsing comes first because the pass length depends on the seed, and the moment is checked last
// because it depends on that length. The caller ends with the int when it gets one.
std::variant<Request, int> read_command_line(int argc, char** argv, Build build) {
    auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), build);
    if (const auto* error = std::get_if<std::string>(&parsed)) return usage_error(*error, build);
    Request request{std::get<Options>(std::move(parsed)), 0};
    request.pass_microseconds = pass_microseconds(request.options.seed);
    if (request.options.help) {
        // A full disc or a closed pipe loses the text: that is no success.
        if (std::printf("%s\n", help_text(request.pass_microseconds, build).c_str()) < 0 ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "dizirar8-render: cannot write the help: %s\n", std::strerror(errno));
            return 1;
        }
        // Returns before the moment is checked, so --help works even beside an --at past the end.
        return 0;
    }
    if (auto error = check_moment(request.options, request.pass_microseconds))
        return usage_error(*error, build);
    return request;
}

}  // namespace dizirar8::render
