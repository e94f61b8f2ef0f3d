// An idle source: what the session says about its user, as two edges. Each source
// counts the timeout itself and says idle once it has passed with no input, and
// active at the first input after that.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dizirar8::idle {

enum class Edge { Idle, Active };

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // The descriptor to wait on; -1 when the source's news comes over the session bus.
    virtual int fd() const = 0;
    // Before the wait: requests out. The fault in one line when the display is gone.
    virtual std::optional<std::string> prepare() = 0;
    // After the wait, `readable` when fd() was: the edges since, in order, or the
    // fault in one line.
    virtual std::optional<std::string> dispatch(bool readable, std::vector<Edge>& edges) = 0;
    // Whether edges wait already (read while answering a request): then the wait
    // must not block.
    virtual bool has_pending() const = 0;
    // Why the source itself holds the show off now (a client suspended the X screen
    // saver), or nothing.
    virtual std::optional<std::string> held() { return std::nullopt; }
    // Where the source is, for --verbose: the display's name.
    virtual std::string where() const = 0;
};

}  // namespace dizirar8::idle
