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
    std::optional<std::string> trace;  // "-" for standard output
    bool help = false;
};

inline constexpr int kMaxSide = 16384;

// The options, or what is wrong with the command line in one line.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string usage();

}  // namespace dizirar8::render
