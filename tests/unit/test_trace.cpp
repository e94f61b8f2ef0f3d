// The trace format of the render tool.
#include <gtest/gtest.h>

#include "surface/recording.h"

namespace dizirar8 {
namespace {

TEST(Trace, WritesOneLinePerCallInItsFixedFormat) {
    using K = Call::Kind;
    const struct {
        Call call;
        const char* line;
    } cases[] = {
        {{.kind = K::Random, .value = 0.123456789f}, "random 0.123456791"},
        {{.kind = K::Random, .value = 0}, "random 0"},
        {{.kind = K::BackColor, .color = 0x00ff80}, "backcolor 00ff80"},
        {{.kind = K::Line, .x1 = -280, .y1 = -0.0000017f, .x2 = 1.5f, .y2 = 3.78f, .color = 0x808000},
         "line -280 -1.69999998e-06 1.5 3.77999997 808000 1 0"},
        {{.kind = K::Circle, .x1 = 0, .y1 = 0, .r = 138, .color = 0x808000, .fill = 0xffffff},
         "circle 0 0 138 808000 ffffff 1 0"},
        {{.kind = K::Circle, .x1 = 2, .y1 = -3, .r = 9, .color = 0, .width = 3, .style = 2},
         "circle 2 -3 9 000000 none 3 2"},
        {{.kind = K::PSet, .x1 = 120, .y1 = 0, .color = 0xff0000}, "pset 120 0 ff0000"},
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
