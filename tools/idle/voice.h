// The watcher's lines on standard error: faults always, what it does with --verbose.
#pragma once

#include <cstdio>
#include <string_view>

namespace dizirar8::idle {

struct Voice {
    bool verbose = false;

    void say(std::string_view line) const {
        std::fprintf(stderr, "dizirar8-idle: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    void note(std::string_view line) const {
        if (verbose) say(line);
    }
};

}  // namespace dizirar8::idle
