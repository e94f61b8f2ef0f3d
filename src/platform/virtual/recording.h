// The show's calls as data: what tests assert on and what the render tool's trace
// prints, one line per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/call.h"
#include "platform/surface.h"

namespace dizirar8 {

// Every call kept in memory, for tests.
class Recording : public CallSink {
public:
    void record(const Call& call) override { calls.push_back(call); }
    std::size_t count(Call::Kind kind) const;
    std::vector<Call> of_kind(Call::Kind kind) const;

    std::vector<Call> calls;
};

// The trace line of a call ("random 0.5", "line -1 2 3 4 808000 1 0", ...), or an
// empty string for calls the trace leaves out.
std::string trace_line(const Call& call);

// Streams the trace of each call to a file as it comes, so long runs need no memory.
class TraceWriter : public CallSink {
public:
    explicit TraceWriter(std::FILE* out) : m_out(out) {}
    void record(const Call& call) override;

private:
    std::FILE* m_out;
};

// Records every drawing call, then passes it on to `inner` when there is one and
// `drawing_enabled` says so (a closed window draws nothing).
class RecordingSurface : public Surface {
public:
    explicit RecordingSurface(CallSink* sink = nullptr, Surface* inner = nullptr)
        : m_sink(sink), m_inner(inner) {}
    void set_sink(CallSink* sink) { m_sink = sink; }
    void set_inner(Surface* inner) { m_inner = inner; }
    void set_drawing_enabled(bool enabled) { m_enabled = enabled; }

    void draw(const DrawCall& call) override {
        if (m_sink != nullptr) m_sink->record(Call::of(call));
        if (m_enabled && m_inner != nullptr) m_inner->draw(call);
    }

private:
    CallSink* m_sink;
    Surface* m_inner;
    bool m_enabled = true;
};

}  // namespace dizirar8
