// The show on other screen layouts: two Xinerama screens, with and without a window
// manager, and a change of the screen's size (RandR) while the show runs.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "show_fixture.h"

namespace e2e {
namespace {

struct Area {
    int x0, y0, x1, y1;
};

// Pixels of `area` that are not `colour`.
long pixels_not(const Picture& picture, Area area, Rgb colour) {
    long other = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) other += picture.at(x, y) == colour ? 0 : 1;
    }
    return other;
}

long vine_pixels(const Picture& picture) {
    return picture.count(k_olive) + picture.count(k_green);
}

// Xvfb lays its Xinerama screens over one another from the root's top-left corner: the
// second screen, 1280x1024, lies inside the first, 1920x1080, which is the primary.
constexpr Area k_second_screen{0, 0, 1280, 1024};

class TwoScreensTest : public ShowTest, public ::testing::WithParamInterface<bool> {
protected:
    std::vector<std::string> server_arguments() const override {
        return {"+xinerama", "-screen", "1", "1280x1024x24"};
    }
    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure() || !GetParam()) return;
        start_window_manager();
    }
};

TEST_P(TwoScreensTest, BothScreensShowTheBackgroundAndThePrimaryTheShow) {
    Show& show = start_show();
    const Window window = wait_for_running_show();
    const auto geometry = m_x->geometry(m_x->top_level(window));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(*geometry, (Geometry{0, 0, k_screen_width, k_screen_height, true}));

    sleep_for(milliseconds(2000));
    const Picture screen = m_x->screenshot();
    save_screenshot(screen, GetParam() ? "two_screens_openbox" : "two_screens");
    const Rgb background = screen.most_common();
    ASSERT_TRUE(in_palette(background)) << background;

    // The canvas is fitted to the primary screen: 1440x1080 from x = 240. Beside it the
    // background shows, on either screen, but vines near the canvas's edge reach over it
    // with stems, leaves and flowers: over 120 seeds, up to 14 % of a strip beside it by
    // the end of a pass. An unpainted strip would be all one other colour.
    const Canvas canvas = Canvas::on_screen(k_screen_width, k_screen_height);
    const int canvas_left = canvas.px(-320), canvas_right = canvas.px(320);
    ASSERT_EQ(canvas_left, 240);
    const Area beside[] = {
        {0, 0, canvas_left - 2, k_screen_height},
        {canvas_right + 2, 0, k_screen_width, k_screen_height},
        {k_second_screen.x0, k_second_screen.y0, canvas_left - 2, k_second_screen.y1},
    };
    for (const Area& area : beside) {
        const double size = double(area.x1 - area.x0) * (area.y1 - area.y0);
        EXPECT_LT(pixels_not(screen, area, background) / size, 0.3)
            << "beside the canvas from x = " << area.x0 << " to " << area.x1;
    }
    if (background != k_olive && background != k_green) {
        EXPECT_GT(vine_pixels(screen), 500) << "no vines on the primary screen";
    }
    EXPECT_TRUE(show.process.running());

    // A pointer move on the second screen ends the show.
    xdotool({"mousemove", "100", "900"});
    xdotool({"mousemove", "300", "1000"});
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, TwoScreensTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "None"; });

// Two monitors side by side, which Xvfb cannot lay out: an X server with two dummy
// screens, 1920x1080 with 1280x1024 to its right, joined by Xinerama. Only where that
// server can run (its dummy driver is installed and we may start it).
class SideBySideTest : public ShowTest {
protected:
    static constexpr const char* k_dummy_driver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure()) return;
        if (geteuid() != 0 || !std::filesystem::exists(k_dummy_driver)) {
            GTEST_SKIP() << "needs root and " << k_dummy_driver;
        }
        const std::string config = m_dir->path() + "/xorg.conf";
        std::ofstream(config) << k_config;
        std::filesystem::create_directory(m_dir->path() + "/xorg.conf.d");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        m_helpers.push_back(std::make_unique<Process>(
            std::vector<std::string>{"Xorg", "-displayfd", "3", "-config", config, "-configdir",
                                     m_dir->path() + "/xorg.conf.d", "-logfile", m_dir->path() + "/xorg.log",
                                     "-noreset", "-nolisten", "tcp"},
            clean_environment(), Redirect{"", m_dir->path() + "/xorg.err", fds[1]}));
        close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + milliseconds(20000);
        char c = 0;
        while (Clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        ASSERT_EQ(c, '\n') << "the X server gave no display; its log:\n"
                           << read_file(m_dir->path() + "/xorg.log");
        m_env = program_environment();
        m_env["DISPLAY"] = ":" + number;
        m_x = std::make_unique<XConnection>(m_env["DISPLAY"]);
    }
    void TearDown() override {
        // Our connection first: the base closes it only after the server it started, and
        // this server is one of the helpers it ends before that.
        m_x.reset();
        ShowTest::TearDown();
    }
    void move_pointer(int x, int y) {
        const ExitStatus status =
            run_helper({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, m_env);
        ASSERT_TRUE(status.clean()) << "xdotool ended with " << status;
    }

    static constexpr const char* k_config = R"(
Section "ServerFlags"
  Option "Xinerama" "on"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "d0"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Device"
  Identifier "d1"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "m0"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125
EndSection
Section "Monitor"
  Identifier "m1"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066
EndSection
Section "Screen"
  Identifier "s0"
  Device "d0"
  Monitor "m0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
  EndSubSection
EndSection
Section "Screen"
  Identifier "s1"
  Device "d1"
  Monitor "m1"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024"
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "two"
  Screen 0 "s0" 0 0
  Screen 1 "s1" RightOf "s0"
EndSection
)";

    Environment m_env;
};

TEST_F(SideBySideTest, SecondMonitorShowsTheBackgroundAndItsPointerEndsTheShow) {
    ASSERT_EQ(m_x->screen_width(), 3200);
    Show& show = start_show(m_env);
    const Window window = wait_for_running_show();
    EXPECT_EQ(m_x->geometry(window), (Geometry{0, 0, 3200, 1080, true}));

    sleep_for(milliseconds(2000));
    const Picture screen = m_x->screenshot();
    save_screenshot(screen, "side_by_side");
    const Rgb background = screen.at(3199, 0);
    ASSERT_TRUE(in_palette(background)) << background;
    // The second monitor, and the part of the window below it that no monitor shows,
    // hold nothing but the background; the show is on the primary one.
    EXPECT_EQ(pixels_not(screen, Area{1920, 0, 3200, 1080}, background), 0);
    if (background != k_olive && background != k_green) {
        long vines = 0;
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x) vines += screen.at(x, y) == k_olive || screen.at(x, y) == k_green;
        }
        EXPECT_GT(vines, 500) << "no vines on the primary monitor";
    }

    move_pointer(2500, 500);
    move_pointer(2700, 700);
    expect_ended_cleanly(show);
}

// RandR on Xvfb: a second mode for its one output, then the screen switched to it.
class ScreenSizeTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure()) return;
        if (!run_helper({"xrandr", "--version"}, program_environment()).clean()) {
            GTEST_SKIP() << "no xrandr";
        }
    }
    void xrandr(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xrandr"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ExitStatus status = run_helper(argv, program_environment());
        ASSERT_TRUE(status.clean()) << "xrandr ended with " << status;
    }
    // The output's second mode, 1280x720 at 60 Hz.
    void add_mode_1280x720() {
        ASSERT_NO_FATAL_FAILURE(xrandr(
            {"--newmode", "1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730", "750"}));
        ASSERT_NO_FATAL_FAILURE(xrandr({"--addmode", "screen", "1280x720"}));
    }
    void switch_to(int width, int height) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        xrandr({"--output", "screen", "--mode", size, "--fb", size});
    }
    // The window's geometry once it is `width` x `height`, or the last one seen.
    Geometry wait_for_size(Window window, int width, int height) {
        Geometry seen;
        const auto deadline = Clock::now() + milliseconds(5000);
        do {
            if (const auto g = m_x->geometry(window)) seen = *g;
            if (seen.width == width && seen.height == height) break;
            sleep_for(milliseconds(50));
        } while (Clock::now() < deadline);
        return seen;
    }
};

TEST_F(ScreenSizeTest, ShowFollowsTheScreenSizeAndGoesOn) {
    Show& show = start_show();
    const Window window = wait_for_running_show();
    ASSERT_NO_FATAL_FAILURE(add_mode_1280x720());

    struct Step {
        int width, height;
    };
    for (const Step step : {Step{1280, 720}, Step{k_screen_width, k_screen_height}}) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        ASSERT_NO_FATAL_FAILURE(switch_to(step.width, step.height));
        EXPECT_EQ(wait_for_size(window, step.width, step.height),
                  (Geometry{0, 0, step.width, step.height, true}));
        sleep_for(milliseconds(700));
        const Picture before = m_x->screenshot();
        sleep_for(milliseconds(1500));
        const Picture after = m_x->screenshot();
        ASSERT_EQ(after.width(), step.width);
        save_screenshot(after, "screen_size_" + std::to_string(step.width));
        EXPECT_GT(after.difference(before), 0.0) << "nothing was drawn after the change";

        // Refitted: the red caption starts 15 units right of the new canvas's left edge
        // and 7 below its top (at 1280x720 the canvas is 960 wide from x = 160).
        const Canvas canvas = Canvas::on_screen(step.width, step.height);
        const double unit = canvas.scale;
        const int left = canvas.px(-320) + int(15 * unit), top = canvas.py(240) + int(7 * unit);
        const Area caption_start{left, top, left + int(20 * unit), top + int(10 * unit)};
        if (after.most_common() != k_red) {
            const long area =
                long(caption_start.x1 - caption_start.x0) * (caption_start.y1 - caption_start.y0);
            EXPECT_GT(area - pixels_not(after, caption_start, k_red), 5)
                << "no caption where the refitted canvas puts it";
        }
    }
    EXPECT_TRUE(show.process.running());
}

// The screen grows first and its monitor follows a moment later, as a mode change to a
// larger size goes: the window must end over the monitor's last size, which no size
// change of the screen announces.
TEST_F(ScreenSizeTest, MonitorThatChangesAfterTheScreenIsFollowed) {
    ASSERT_NO_FATAL_FAILURE(add_mode_1280x720());
    Show& show = start_show();
    const Window window = wait_for_running_show();
    ASSERT_NO_FATAL_FAILURE(switch_to(1280, 720));
    ASSERT_EQ(wait_for_size(window, 1280, 720), (Geometry{0, 0, 1280, 720, true}));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--fb", "1920x1080"}));
    // Long enough for the show to have followed the screen's new size alone.
    sleep_for(milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--output", "screen", "--mode", "1920x1080"}));
    EXPECT_EQ(wait_for_size(window, k_screen_width, k_screen_height),
              (Geometry{0, 0, k_screen_width, k_screen_height, true}));
    EXPECT_TRUE(show.process.running());
}

// A smaller screen pushes the pointer back inside it; the server's move is no user's,
// after a move of the user's that set the reference, and with no input at all.
TEST_F(ScreenSizeTest, PointerPushedInsideASmallerScreenEndsNothing) {
    ASSERT_NO_FATAL_FAILURE(add_mode_1280x720());
    ASSERT_NO_FATAL_FAILURE(
        xrandr({"--newmode", "1000x800", "10", "1000", "1008", "1016", "1024", "800", "802", "804", "806"}));
    ASSERT_NO_FATAL_FAILURE(xrandr({"--addmode", "screen", "1000x800"}));
    for (const bool moved_first : {true, false}) {
        SCOPED_TRACE(moved_first ? "a move first" : "no input");
        ASSERT_NO_FATAL_FAILURE(switch_to(k_screen_width, k_screen_height));
        xdotool({"mousemove", "1919", "1079"});
        Show& show = start_show();
        const Window window = wait_for_running_show();
        if (moved_first) {
            xdotool({"mousemove_relative", "--", "-1", "0"});
            sleep_for(milliseconds(300));
        }
        ASSERT_NO_FATAL_FAILURE(switch_to(1280, 720));
        EXPECT_EQ(wait_for_size(window, 1280, 720), (Geometry{0, 0, 1280, 720, true}));
        ASSERT_NO_FATAL_FAILURE(switch_to(1000, 800));
        EXPECT_EQ(wait_for_size(window, 1000, 800), (Geometry{0, 0, 1000, 800, true}));
        expect_still_running(show, milliseconds(700));
        // A move of the user's still ends it, measured from where the pointer was put.
        xdotool({"mousemove_relative", "--", "-40", "-40"});
        expect_ended_cleanly(show);
    }
}

TEST_F(ScreenSizeTest, ResizeMidPassKeepsTheVinesAlreadyDrawn) {
    ASSERT_NO_FATAL_FAILURE(add_mode_1280x720());
    Show& show = start_show();
    const Window window = wait_for_running_show();
    // Some vines in: about a dozen after five seconds.
    sleep_for(milliseconds(5000));
    const Picture before = m_x->screenshot();
    ASSERT_NO_FATAL_FAILURE(switch_to(1280, 720));
    ASSERT_EQ(wait_for_size(window, 1280, 720), (Geometry{0, 0, 1280, 720, true}));
    const Rgb background = before.most_common();
    // What the vines cover scales with the canvas, (720 / 1080)^2 of it.
    const auto vine_cover = [&](const Picture& p) {
        return (background == k_olive ? 0 : p.count(k_olive)) +
               (background == k_green ? 0 : p.count(k_green));
    };
    const double scaled = vine_cover(before) * (720.0 / 1080.0) * (720.0 / 1080.0);
    ASSERT_GT(vine_cover(before), 2000) << "too few vines before the change to tell";
    // The push after the change may take a moment on a busy machine; in 1.5 s a cleared
    // screen would regrow two vines or so, far from the dozen drawn before.
    Picture after = m_x->screenshot();
    const auto deadline = Clock::now() + milliseconds(1500);
    while (!(after.width() == 1280 && vine_cover(after) > 0.6 * scaled) && Clock::now() < deadline) {
        sleep_for(milliseconds(50));
        after = m_x->screenshot();
    }
    save_screenshot(after, "resized_mid_pass");
    ASSERT_EQ(after.most_common(), background) << "the background changed: a new pass, or a cleared screen";
    EXPECT_GT(vine_cover(after), 0.6 * scaled) << "the vines drawn before the change are gone";
    EXPECT_TRUE(show.process.running());
}

}  // namespace
}  // namespace e2e
