// The show's calls as data: what tests assert on and what the render tool's trace
// prints, one line per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "surface/surface.h"

namespace dizirar8 {

struct Call {
    enum class Kind {
        // Written to the trace.
        Random,
        BackColor,
        Line,
        Circle,
        PSet,
        Pump,
        TimeOut,
        WaitABit,
        Pause,
        // Kept for tests only.
        Load,
        Bounds,
        Scale,
        Show,
        Unload,
        Closed,  // the window closed by the system
        ShowCursor,
        SeedRandom,
        EndProgram,
    };

    Kind kind;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;    // Line ends; Circle and PSet use x1, y1
    float r = 0;                             // Circle radius
    float value = 0;                         // Random result
    Rgb color = 0;                           // colour used (BackColor, Line, Circle outline, PSet)
    std::optional<Rgb> fill = std::nullopt;  // Circle fill, empty when not filled
    std::int16_t width = 1, style = 0;       // DrawWidth, DrawStyle of Line and Circle
    std::int32_t arg = 0;                    // ShowCursor argument
};

// Where a host sends its calls.
class CallSink {
public:
    virtual ~CallSink() = default;
    virtual void record(const Call& call) = 0;
};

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

    void clear(Rgb color) override;
    void line(float x1, float y1, float x2, float y2, const Pen& pen) override;
    void circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) override;
    void point(float x, float y, Rgb color) override;

private:
    void note(const Call& call) {
        if (m_sink != nullptr) m_sink->record(call);
    }
    Surface* target() const { return m_enabled ? m_inner : nullptr; }

    CallSink* m_sink;
    Surface* m_inner;
    bool m_enabled = true;
};

}  // namespace dizirar8
