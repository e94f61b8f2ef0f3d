// The real show started with a seed (DIZIRAR8_SEED) puts on the screen what
// `dizirar8-render --seed` draws from that seed: half a minute into the pass, after a
// window of the test's own has covered part of it mid-pass and gone, and after the
// screen was made narrower. On a server with RENDER, where the show draws on the
// server from what it keeps of the pass, and on one without, where the server reads
// the picture in the show's memory.
//
// The real show's clock is not the render tool's: each of its 25 ms waits starts when
// the last one ended and the drawing after it was done, so any lateness of a wake
// stays with it, and on a busy machine it falls behind the clock on the wall. The show
// is stopped to read the screen (SIGSTOP, which stops its clock too: it waits on from
// where it was), and the screen is matched with the render tool's pictures of the
// moments about the show time that the wall clock says, looked for further before it
// than after; the nearest must then be within the bounds the painter's shapes keep to
// against Cairo's paths. Each 25 ms of vines and flowers changes the picture, so only
// the right seed, the right moment and a whole picture come near it.
#include <signal.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "harness/rendered.h"
#include "show_fixture.h"

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace e2e {
namespace {

using seconds_f = std::chrono::duration<double>;

// How far the show's clock may be behind the wall's, and ahead of it (it starts a
// little before its window shows): the moments looked at about each screenshot.
constexpr double k_most_behind = 1.6;
constexpr double k_most_ahead = 0.2;

// A part of the screen, in pixels.
struct Part {
    int x, y, w, h;
};

class SameRunTest : public ShowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        m_renders = std::make_unique<TempDir>("dizirar8-renders");
    }

    // Without RENDER the show keeps its picture in memory the server reads.
    std::vector<std::string> server_arguments() const override {
        if (GetParam()) return {};
        return {"-extension", "RENDER"};
    }
    std::string kind() const { return GetParam() ? "OnTheServer" : "InMemory"; }

    Show& start_seeded_show(std::uint32_t seed) {
        Environment env = program_environment();
        env["DIZIRAR8_SEED"] = std::to_string(seed);
        Show& show = start_show(env);
        wait_for_show_window();
        m_shown = Clock::now();
        return show;
    }

    // What the screen shows with the show stopped, and the show's time then, as the
    // wall clock tells it: from its window's appearance, less the time it was stopped
    // before.
    struct Read {
        Picture screen;
        double about = 0;
    };
    Read read_screen(Show& show) {
        const auto from = Clock::now();
        show.process.send_signal(SIGSTOP);
        const double about = std::chrono::duration_cast<seconds_f>(from - m_shown - m_stopped).count();
        // Whatever the show sent before it stopped is on the screen by then.
        sleep_for(milliseconds(300));
        Read read{m_x->screenshot(), about};
        show.process.send_signal(SIGCONT);
        m_stopped += Clock::now() - from;
        return read;
    }

    // The screen read is the render tool's picture of the nearest moment within the
    // bounds; and so is its part `part`, when given.
    void expect_rendered(RenderedRun& run, const Read& read, const std::string& name, bool keep = false,
                         std::optional<Part> part = std::nullopt) {
        const auto nearest =
            run.nearest(read.screen, read.about, read.about - k_most_behind, read.about + k_most_ahead);
        std::cout << name << ": the screen at " << read.about
                  << " s by the wall clock is nearest the render at " << nearest.at
                  << " s: " << nearest.difference << " (" << run.renders() << " renders so far)" << std::endl;
        EXPECT_TRUE(within_drawing_bounds(nearest.difference))
            << "the screen is not the render tool's picture of the same run: " << nearest.difference;
        if (part) {
            const Difference d =
                difference_between(crop(read.screen, part->x, part->y, part->w, part->h),
                                   crop(*nearest.picture, part->x, part->y, part->w, part->h));
            std::cout << name << ": the part uncovered " << d << std::endl;
            EXPECT_TRUE(within_drawing_bounds(d)) << "the part uncovered is not the render's: " << d;
        }
        if (keep || HasFailure()) {
            save_screenshot(read.screen, name + "_" + kind());
            save_screenshot(*nearest.picture, name + "_" + kind() + "_render");
        }
    }

    Clock::time_point m_shown;
    Clock::duration m_stopped{};
    std::unique_ptr<TempDir> m_renders;
};

// Two moments of one show: half way through the vines, and half a minute in.
TEST_P(SameRunTest, ScreenIsTheRenderOfTheSameRun) {
    const std::uint32_t seed = GetParam() ? 5 : 7;
    Show& show = start_seeded_show(seed);
    RenderedRun run(seed, k_screen_width, k_screen_height, m_renders->path());
    sleep_for(milliseconds(15000));
    const Read early = read_screen(show);
    sleep_for(
        std::chrono::duration_cast<milliseconds>(m_shown + m_stopped + milliseconds(30000) - Clock::now()));
    const Read late = read_screen(show);
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
    // Drawn once the show has ended: the renders take a core while they run.
    expect_rendered(run, early, "same_run_15s");
    expect_rendered(run, late, "same_run_30s", true);
}

// A window mapped over part of the show mid-pass and taken away: the part it covered
// is drawn again, and the screen is the render's picture of that moment, the vines
// grown under the window included.
TEST_P(SameRunTest, PartUncoveredMidPassIsTheRenderOfTheSameRun) {
    const std::uint32_t seed = GetParam() ? 3 : 9;
    Show& show = start_seeded_show(seed);
    RenderedRun run(seed, k_screen_width, k_screen_height, m_renders->path());
    sleep_for(milliseconds(9000));
    constexpr Rgb k_cover{0x12, 0x34, 0x56};
    const Part part{500, 200, 900, 600};
    m_x->cover_for(part.x, part.y, part.w, part.h, k_cover.packed(), milliseconds(1000));
    sleep_for(milliseconds(500));
    const Read read = read_screen(show);
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
    EXPECT_EQ(read.screen.count(k_cover), 0) << "pixels of the window taken away are left";
    expect_rendered(run, read, "same_run_uncovered", true, part);
}

// The screen made narrower mid-pass (RandR) to 1440x1080, where the canvas keeps its
// scale: the whole picture is drawn again at the new size from what the show keeps of
// the pass, discs and dotted outlines from masks made anew for it.
TEST_P(SameRunTest, ScreenResizedToTheSameScaleIsTheRenderAtItsNewSize) {
    if (!run_helper({"xrandr", "--version"}, program_environment()).clean()) GTEST_SKIP() << "no xrandr";
    const std::uint32_t seed = GetParam() ? 4 : 10;
    const auto xrandr = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xrandr");
        const ExitStatus status = run_helper(args, program_environment());
        ASSERT_TRUE(status.clean()) << "xrandr ended with " << status;
    };
    ASSERT_NO_FATAL_FAILURE(xrandr(
        {"--newmode", "1440x1080", "10", "1440", "1448", "1456", "1464", "1080", "1082", "1084", "1086"}));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--addmode", "screen", "1440x1080"}));
    Show& show = start_seeded_show(seed);
    const Window window = wait_for_show_window();
    sleep_for(milliseconds(6000));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--output", "screen", "--mode", "1440x1080", "--fb", "1440x1080"}));
    const auto deadline = Clock::now() + milliseconds(5000);
    while (m_x->geometry(window).value_or(Geometry{}).width != 1440 && Clock::now() < deadline) {
        sleep_for(milliseconds(50));
    }
    sleep_for(milliseconds(1000));
    const Read read = read_screen(show);
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
    ASSERT_EQ(read.screen.width(), 1440);
    RenderedRun run(seed, 1440, 1080, m_renders->path());
    expect_rendered(run, read, "same_run_narrowed", true);
}

INSTANTIATE_TEST_SUITE_P(Drawn, SameRunTest, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "OnTheServer" : "InMemory");
});

// A seed that is no seed ends the show before anything else, with one line.
TEST(SeedTest, WhatIsNoSeedEndsTheShowWithOneLine) {
    for (const char* value : {"x", "-1", "4294967296", "5 ", "0x5"}) {
        SCOPED_TRACE(value);
        TempDir dir("dizirar8-e2e");
        Environment env = clean_environment();
        env["DIZIRAR8_SEED"] = value;
        Process show({DIZIRAR8_BINARY}, env, Redirect{dir.path() + "/out", dir.path() + "/err"});
        const auto status = show.wait_for_exit(k_exit_timeout);
        ASSERT_TRUE(status) << "dizirar8 was still running";
        EXPECT_TRUE(status->exited && status->code == 1) << "dizirar8 ended with " << *status;
        const std::string errors = read_file(dir.path() + "/err");
        EXPECT_EQ(errors.rfind("dizirar8: DIZIRAR8_SEED=", 0), 0u) << errors;
        EXPECT_NE(errors.find("is not a seed"), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not exactly one line: " << errors;
    }
}

}  // namespace
}  // namespace e2e
