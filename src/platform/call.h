// The show's calls as data, one type wherever they are kept: what the driver and the
// virtual host tell a log, what tests assert on and what the render tool's trace prints.
#pragma once

#include <cstdint>

#include "platform/surface.h"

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
    DrawCall drawn = {};   // BackColor, Line, Circle and PSet: the call as the surface got it
    float value = 0;       // Random result
    std::int32_t arg = 0;  // ShowCursor argument

    // The recording of a drawing call.
    static Call of(const DrawCall& call) {
        switch (call.kind) {
            case DrawCall::Kind::Clear:
                return Call{.kind = Kind::BackColor, .drawn = call};
            case DrawCall::Kind::Line:
                return Call{.kind = Kind::Line, .drawn = call};
            case DrawCall::Kind::Circle:
                return Call{.kind = Kind::Circle, .drawn = call};
            case DrawCall::Kind::Point:
                break;
        }
        return Call{.kind = Kind::PSet, .drawn = call};
    }
};

// Where a host sends its calls.
class CallSink {
public:
    virtual ~CallSink() = default;
    virtual void record(const Call& call) = 0;
};

}  // namespace dizirar8
