// Parsing the render tool's command line.
#include "options.h"

#include <charconv>
#include <limits>

namespace dizirar8::render {

namespace {

template <typename T>
std::optional<T> whole_number(const std::string& text, T lowest, T highest) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < lowest || value > highest) return std::nullopt;
    return value;
}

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

}  // namespace

std::string usage() {
    return "usage: dizirar8-render [--seed N] [--passes N] [--size WxH] [--png FILE] [--trace FILE|-]";
}

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        const bool takes_value = arg == "--seed" || arg == "--passes" || arg == "--size" || arg == "--png" ||
                                 arg == "--trace";
        if (!takes_value) return "unknown option '" + arg + "'";
        if (i + 1 >= args.size()) return "option " + arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--seed") {
            const auto seed = whole_number<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!seed) return "--seed wants a whole number from 0 to 4294967295, not '" + value + "'";
            options.seed = *seed;
        } else if (arg == "--passes") {
            const auto passes = whole_number<int>(value, 1, 1000000);
            if (!passes) return "--passes wants a whole number from 1 to 1000000, not '" + value + "'";
            options.passes = *passes;
        } else if (arg == "--size") {
            if (!parse_size(value, options.width, options.height))
                return "--size wants WxH with each side from 1 to 16384, not '" + value + "'";
        } else if (arg == "--png") {
            if (value.empty()) return "--png wants a file name";
            options.png = value;
        } else {
            if (value.empty()) return "--trace wants a file name or -";
            options.trace = value;
        }
    }
    return options;
}

}  // namespace dizirar8::render
