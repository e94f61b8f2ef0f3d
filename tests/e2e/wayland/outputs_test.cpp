// The show on more than one output, and on outputs that change: every output covered,
// the show fitted on the first and the background colour on the others; an output
// added while the show runs gets covered too, and a high-density output gets the
// picture at its own resolution. sway 1.7 can neither unplug nor disable a headless
// output: outputs are unplugged from a sway nested in the headless one.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>

#include "wayland/wayland_fixture.h"

namespace e2e {
namespace {

// Every pixel of the picture is `colour`.
bool all_of(const Picture& picture, Rgb colour) {
    return picture.count(colour) == long(picture.width()) * picture.height();
}

// The red caption shows where the canvas puts it, unless the background is red.
void expect_caption(const Picture& picture) {
    if (picture.most_common() == k_red) return;
    EXPECT_GT(pixels_of(picture, caption_start(picture.width(), picture.height()), k_red), 5)
        << "no red caption where the canvas puts it";
}

class TwoOutputsTest : public WaylandShowTest {
protected:
    int output_count() const override { return 2; }
};

TEST_F(TwoOutputsTest, BothAreCoveredAndTheShowIsOnTheFirst) {
    ShowProcess& show = start_show();
    // A layer for each output; what each shows tells which is which.
    wait_for_layers(2);
    EXPECT_EQ(show_layers().live, 2);

    sleep_for(milliseconds(2000));
    const Picture first = m_sway->screenshot("HEADLESS-1"), second = m_sway->screenshot("HEADLESS-2");
    save_screenshot(first, "wayland_two_outputs_1");
    save_screenshot(second, "wayland_two_outputs_2");
    const Rgb background = first.most_common();
    ASSERT_TRUE(in_palette(background)) << background;
    expect_caption(first);
    EXPECT_GT(vine_pixels(first), 500) << "no vines on the first output";
    EXPECT_TRUE(all_of(second, background))
        << "the second output is not all " << background << " but mostly " << second.most_common();

    wtype({"a"});
    expect_ended_cleanly(show);
}

// A turned output is configured to its turned size, which is its own: covered in one
// palette colour. (sway 1.7 then shows the other output stale, though the show's
// buffers for it are current, so only the turned one is looked at.)
TEST_F(TwoOutputsTest, TurnedOutputIsCoveredInTheBackgroundColour) {
    m_sway->swaymsg({"output", "HEADLESS-2", "transform", "90"});
    start_show();
    wait_for_layers(2);
    sleep_for(milliseconds(1000));
    const Picture turned = m_sway->screenshot("HEADLESS-2");
    ASSERT_EQ(turned.width(), k_output_height);
    EXPECT_TRUE(in_palette(turned.most_common()) && all_of(turned, turned.most_common()))
        << "the turned output is mostly " << turned.most_common();
}

// The compositor's picture of each output is the show's own buffer for it, whole: the
// show is stopped, its buffers read from its memory and each output's screenshot must
// be one of them, or all the colour of a one-pixel buffer stretched over it. E2E_WAYLAND_MOMENT_S sets how
// far into the show (3 s by default).
TEST_F(TwoOutputsTest, EachOutputShowsOneOfTheShowsBuffersWhole) {
    const char* moment = std::getenv("E2E_WAYLAND_MOMENT_S");
    ShowProcess& show = start_show();
    wait_for_layers(2);
    sleep_for(milliseconds(int(1000 * (moment != nullptr ? std::atof(moment) : 3.0))));
    show.process.send_signal(SIGSTOP);
    // The compositor's frames of what the show committed last.
    sleep_for(milliseconds(300));
    const std::vector<Picture> buffers = show_buffers(show.process.pid(), k_output_width, k_output_height);
    const Picture first = m_sway->screenshot("HEADLESS-1"), second = m_sway->screenshot("HEADLESS-2");
    // For the record: the capture of the whole layout, which sway 1.7 often gets wrong
    // for one output (stale, or its grey), while the one of each output alone is right.
    const Picture layout = m_sway->screenshot();
    show.process.send_signal(SIGCONT);
    std::cout << "whole-layout capture differs from the outputs' own in "
              << crop(layout, 0, 0, k_output_width, k_output_height).difference(first) * 100 << " % and "
              << crop(layout, k_output_width, 0, k_output_width, k_output_height).difference(second) * 100
              << " % of the pixels" << std::endl;
    ASSERT_GE(buffers.size(), 2u) << "the show holds " << buffers.size() << " picture buffer(s)";
    for (const auto& [name, shown] : {std::pair{"HEADLESS-1", &first}, std::pair{"HEADLESS-2", &second}}) {
        double closest = 1;
        for (const Picture& buffer : buffers)
            closest = std::min(closest, difference_from_buffer(*shown, buffer));
        // The show may have drawn a stroke or two after its last commit.
        EXPECT_LT(closest, 0.001) << name << " differs from every buffer of the show in " << closest * 100
                                  << " % of its pixels; it is mostly " << shown->most_common();
    }
    EXPECT_TRUE(all_of(second, first.most_common()))
        << "the second output is mostly " << second.most_common();
    EXPECT_GT(vine_pixels(first), 500) << "no vines on the first output";
}

TEST_F(WaylandShowTest, OutputAddedMidShowIsCoveredInTheBackgroundColour) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    sleep_for(milliseconds(1000));
    m_sway->swaymsg({"create_output"});
    wait_for_layers(2);
    sleep_for(milliseconds(500));
    // The background of the moment: the clear of a new pass could fall in between, so
    // both pictures are taken again until they agree.
    Picture first, second;
    for (int attempt = 0; attempt < 3; ++attempt) {
        first = m_sway->screenshot("HEADLESS-1");
        second = m_sway->screenshot("HEADLESS-2");
        if (all_of(second, first.most_common())) break;
    }
    save_screenshot(second, "wayland_added_output");
    EXPECT_TRUE(all_of(second, first.most_common()))
        << "the new output is not all " << first.most_common() << " but mostly " << second.most_common();
    expect_caption(first);
    EXPECT_TRUE(show.process.running());
}

// Outputs unplugged under the show: a sway nested in the test's sway, whose two outputs
// are windows of the outer one that it closes. The canvas's output going, the show
// must show on the other, picture and all; with none left it waits for the next.
TEST_F(WaylandShowTest, UnpluggedOutputsLeaveTheShowOnWhatIsLeft) {
    const std::string nested_dir = m_dir->path() + "/nested";
    std::filesystem::create_directory(nested_dir);
    m_host = std::move(m_sway);
    m_sway = std::make_unique<SwaySession>(nested_dir, *m_host, 2);
    const auto unplug = [&](const std::string& output) {
        m_host->swaymsg({"[title=\"wlroots - " + output + "\"]", "kill"});
    };
    const auto expect_show_on = [&](const std::string& output) {
        wait_for_layers(1);
        sleep_for(milliseconds(500));
        const Picture picture = m_sway->screenshot(output);
        save_screenshot(picture, "wayland_unplugged_to_" + output);
        EXPECT_TRUE(in_palette(picture.most_common())) << output << " is mostly " << picture.most_common();
        EXPECT_GT(vine_pixels(picture), 200) << "no vines on " << output;
    };

    ShowProcess& show = start_show();
    wait_for_layers(2);
    sleep_for(milliseconds(1500));
    unplug("WL-1");
    {
        SCOPED_TRACE("the canvas's output unplugged");
        expect_show_on("WL-2");
    }
    unplug("WL-2");
    // With no output, sway closes the layer it cannot place.
    const auto ended = show.process.wait_for_exit(milliseconds(1000));
    ASSERT_FALSE(ended) << "with no output left the show ended with " << *ended;
    m_sway->swaymsg({"create_output"});
    {
        SCOPED_TRACE("an output plugged in after none");
        expect_show_on(m_sway->outputs().at(0).name);
    }
    EXPECT_TRUE(show.process.running());
}

TEST_F(WaylandShowTest, HighDensityOutputGetsThePictureAtItsOwnResolution) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    const Area caption = caption_start(k_output_width, k_output_height);
    const auto caption_of = [&](const Picture& p) {
        Picture part(caption.x1 - caption.x0, caption.y1 - caption.y0);
        for (int y = caption.y0; y < caption.y1; ++y) {
            for (int x = caption.x0; x < caption.x1; ++x)
                part.set(x - caption.x0, y - caption.y0, p.at(x, y));
        }
        return part;
    };
    const Picture before = m_sway->screenshot("HEADLESS-1");
    m_sway->swaymsg({"output", "HEADLESS-1", "scale", "2"});
    const auto deadline = Clock::now() + k_show_timeout;
    for (;;) {
        const auto outputs = m_sway->outputs();
        if (!outputs.empty() && outputs.front().width == k_output_width / 2) break;
        ASSERT_LT(Clock::now(), deadline) << "the output was not scaled";
        sleep_for(milliseconds(20));
    }
    // The layer is configured to the scaled size meanwhile, and the picture drawn again:
    // until then the old one shows twice as large. (sway's tree tells no layer's size.)
    Picture after = m_sway->screenshot("HEADLESS-1");
    for (const auto redrawn_by = Clock::now() + k_show_timeout;
         Clock::now() < redrawn_by && before.most_common() == after.most_common() &&
         caption_of(after).difference(caption_of(before)) != 0.0;) {
        sleep_for(milliseconds(100));
        after = m_sway->screenshot("HEADLESS-1");
    }
    save_screenshot(after, "wayland_scale_2");
    ASSERT_EQ(after.width(), k_output_width);
    // The same picture drawn again in as many pixels: the caption is the same to the
    // pixel, where a picture of half the pixels stretched to the output would blur it.
    if (before.most_common() == after.most_common()) {
        EXPECT_EQ(caption_of(after).difference(caption_of(before)), 0.0);
    }
    expect_caption(after);
    EXPECT_TRUE(show.process.running());
}

}  // namespace
}  // namespace e2e
