// The show's buffers on a display that can stretch them: the canvas at an output's
// true fractional size (1.5 here) under a viewport the size of the surface, or at the
// whole scale the output names (2) where the display tells no fraction; a
// background-only output in a few pixels of its colour stretched over it.
#include <ostream>
#include <string>
#include <vector>

#include "wayland_host/host_fixture.h"

namespace e2e {
namespace {

struct ScalingCase {
    const char* name;
    std::vector<std::string> flags;
    // The canvas's buffer on the 1.5 output, its buffer scale and its destination ("" for none).
    std::string canvas, scale, destination;
    int picture_width;
};

void PrintTo(const ScalingCase& c, std::ostream* out) {
    *out << c.name;
}

class ScaledOutputsTest : public HostedShowTest, public ::testing::WithParamInterface<ScalingCase> {
protected:
    std::vector<std::string> display_args() const override {
        std::vector<std::string> args{"--output", "2880x1620@1.5", "--output", "1920x1080"};
        args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
        return args;
    }
};

TEST_P(ScaledOutputsTest, BuffersFitTheOutputsPixels) {
    const ScalingCase& c = GetParam();
    start_show();
    const std::string s1 = wait_for_drawn_layer("o1"), s2 = wait_for_drawn_layer("o2");
    // The last commit with a buffer on each, once the show has settled on its sizes.
    const auto deadline = Clock::now() + k_host_timeout;
    Picture picture = dump(s1);
    while (!shows_vines(picture, 100, 100)) {
        ASSERT_LT(Clock::now(), deadline) << "no vines on the canvas";
        sleep_for(milliseconds(200));
        picture = dump(s1);
    }
    const auto last_commit = [&](const std::string& surface) {
        const std::vector<HostLine> drawn = commits(surface, 0, 1e12);
        if (drawn.empty()) throw std::runtime_error("no commit on " + surface);
        return drawn.back();
    };
    const HostLine canvas = last_commit(s1), background = last_commit(s2);
    EXPECT_EQ(canvas.words.at(2), c.canvas) << canvas.text;
    EXPECT_EQ(canvas.field("scale"), c.scale) << canvas.text;
    EXPECT_EQ(canvas.field("destination"), c.destination) << canvas.text;
    EXPECT_EQ(picture.width(), c.picture_width);
    save_screenshot(picture, std::string("host_scaled_") + c.name);

    // 1920 = 15 * 128 and 1080 = 135 * 8: stretched by powers of two.
    EXPECT_EQ(background.words.at(2), "15x135") << background.text;
    EXPECT_EQ(background.field("destination"), "1920x1080") << background.text;
    const Picture beside = dump(s2);
    EXPECT_EQ(beside.count(beside.at(0, 0)), long(beside.width()) * beside.height())
        << "the background output is not one colour";
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ScaledOutputsTest,
    ::testing::Values(
        ScalingCase{
            "fractional", {"--viewporter", "--fractional-scale"}, "2880x1620", "1", "1920x1080", 2880},
        ScalingCase{"integer", {"--viewporter"}, "3840x2160", "2", "", 3840}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
