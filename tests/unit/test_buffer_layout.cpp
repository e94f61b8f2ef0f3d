// The size of a Wayland surface's buffers: the output's integer scale where the
// compositor cannot stretch buffers; where it can, a one-colour surface gets a few
// pixels stretched by a power of two, and a fractional scale a buffer at the output's
// true size with the surface's own size as the destination.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/wayland/buffer_layout.h"

namespace dizirar8 {

std::ostream& operator<<(std::ostream& out, const BufferLayout& l) {
    return out << l.width << "x" << l.height << " scale " << l.buffer_scale
               << (l.viewport ? " stretched" : "");
}

namespace {

TEST(BufferLayout, FollowsTheScaleWhatTheSurfaceShowsAndWhetherBuffersStretch) {
    const struct {
        const char* name;
        int width, height, scale, fraction;
        bool one_colour, viewporter;
        BufferLayout expected;
    } cases[] = {
        {"canvas at scale 1", 1920, 1080, 1, 0, false, true, {1920, 1080, 1, false}},
        {"canvas at scale 2", 960, 540, 2, 0, false, true, {1920, 1080, 2, false}},
        {"canvas at 1.5", 1280, 720, 2, 180, false, true, {1920, 1080, 1, true}},
        {"canvas at 1.25, rounded half up", 1366, 767, 2, 150, false, true, {1708, 959, 1, true}},
        {"canvas at 1.75 (210/120)", 1097, 617, 2, 210, false, true, {1920, 1080, 1, true}},
        {"canvas at 2 told as a fraction", 960, 540, 2, 240, false, true, {1920, 1080, 1, true}},
        {"canvas at 1.5, no viewports: scale 2", 1280, 720, 2, 180, false, false, {2560, 1440, 2, false}},
        {"background at 1080p", 1920, 1080, 1, 0, true, true, {15, 135, 1, true}},
        {"background of a power-of-two size", 1024, 512, 1, 0, true, true, {1, 1, 1, true}},
        {"background at scale 2: its pixels, buffer scale 1", 960, 540, 2, 0, true, true, {15, 135, 1, true}},
        {"background at scale 3", 1280, 720, 3, 0, true, true, {15, 135, 1, true}},
        {"background of odd size", 1365, 767, 1, 0, true, true, {1365, 767, 1, true}},
        {"background at 1.5", 1280, 720, 2, 180, true, true, {15, 135, 1, true}},
        {"background without viewports", 1920, 1080, 1, 0, true, false, {1920, 1080, 1, false}},
        {"background turned, no viewports, scale 2", 540, 960, 2, 0, true, false, {1080, 1920, 2, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buffer_layout(c.width, c.height, c.scale, c.fraction, c.one_colour, c.viewporter),
                  c.expected)
            << c.name;
    }
}

TEST(BufferLayout, StretchesOneColourByAPowerOfTwoAndNeverLeavesTheBufferEmpty) {
    for (int pixels = 1; pixels <= 8192; ++pixels) {
        const BufferLayout l = buffer_layout(pixels, pixels, 1, 0, true, true);
        ASSERT_GE(l.width, 1) << pixels;
        ASSERT_EQ(pixels % l.width, 0) << pixels;
        const int factor = pixels / l.width;
        ASSERT_EQ(factor & (factor - 1), 0) << pixels << " stretched by " << factor;
        ASSERT_EQ(l.width % 2, 1) << pixels << ": a factor of two left in " << l.width;
    }
}

}  // namespace
}  // namespace dizirar8
