// The trace format of the render tool.
#include <gtest/gtest.h>

#include "platform/virtual/recording.h"

namespace dizirar8 {
namespace {

// Numbers carry up to nine significant digits, enough to restore a 32-bit float exactly:
// 0.123456789f is stored as, and so printed as, 0.123456791. Trailing zeros are dropped and tiny
// values take an exponent.
TEST(Trace, WritesOneLinePerCallInItsFixedFormat) {
    using K = Call::Kind;
    const struct {
        Call call;
        // Colours are six padded hex digits, and a shape's line ends with pen width and style, 1
        // and 0 by default. An empty string marks a call that has no trace text.
        const char* line;
    } cases[] = {
        {{.kind = K::Random, .value = 0.123456789f}, "random 0.123456791"},
        {{.kind = K::Random, .value = 0}, "random 0"},
        {Call::of(DrawCall::clear(0x00ff80)), "backcolor 00ff80"},
        {Call::of(DrawCall::line(-280, -0.0000017f, 1.5f, 3.78f, Pen{0x808000})),
         "line -280 -1.69999998e-06 1.5 3.77999997 808000 1 0"},
        {Call::of(DrawCall::circle(0, 0, 138, Pen{0x808000}, 0xffffff)), "circle 0 0 138 808000 ffffff 1 0"},
        {Call::of(DrawCall::circle(2, -3, 9, Pen{0, 3, 2}, std::nullopt)), "circle 2 -3 9 000000 none 3 2"},
        {Call::of(DrawCall::point(120, 0, 0xff0000)), "pset 120 0 ff0000"},
        {{.kind = K::Pump}, "pump"},
        {{.kind = K::TimeOut}, "timeout"},
        {{.kind = K::WaitABit}, "waitabit"},
        {{.kind = K::Pause}, "pause"},
        {{.kind = K::ShowCursor, .arg = -1}, ""},
        {{.kind = K::Unload}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trace_line(c.call), c.line);
}

}  // namespace
}  // namespace dizirar8
