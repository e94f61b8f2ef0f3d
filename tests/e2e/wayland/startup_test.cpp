// Start-up of the real dizirar8 on a headless sway: the overlay layer with the show
// in it, over the whole output, one show per compositor, the end on SIGTERM at once, the choice between
// Wayland and X11, and the one-line error when neither can be had.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <thread>

#include "wayland/wayland_fixture.h"

namespace e2e {
namespace {

TEST_F(WaylandShowTest, CoversTheOutputWithTheShow) {
    start_show();
    // One overlay layer and no toplevel.
    wait_for_layers();
    EXPECT_EQ(show_layers().live, 1);

    sleep_for(milliseconds(2000));
    const Picture screen = m_sway->screenshot("HEADLESS-1");
    save_screenshot(screen, "wayland_startup_2s");
    ASSERT_EQ(screen.width(), k_output_width);
    const Rgb background = screen.most_common();
    EXPECT_TRUE(in_palette(background)) << "the background " << background << " is no palette colour";
    // Stems are olive lines, leaves green discs; a vine on a background of the same
    // colour shows only the other part.
    if (background != k_olive) {
        EXPECT_GT(screen.count(k_olive), 100) << "too few olive stem pixels on " << background;
    }
    if (background != k_green) {
        EXPECT_GT(screen.count(k_green), 500) << "too few green leaf pixels on " << background;
    }
    if (background != k_red) {
        const Area caption = caption_start(k_output_width, k_output_height);
        EXPECT_GT(pixels_of(screen, caption, k_red), 5) << "no red caption where the canvas puts it";
    }
    // The bands beside the 4:3 canvas are the background too, but for vines that run
    // past its edges: the layer spans the whole output.
    const Area left_band{0, 0, 240, k_output_height};
    const Area right_band{k_output_width - 240, 0, k_output_width, k_output_height};
    EXPECT_GT(pixels_of(screen, left_band, background), left_band.size() * 9 / 10);
    EXPECT_GT(pixels_of(screen, right_band, background), right_band.size() * 9 / 10);
}

// Over a full-screen window, with the keys: the overlay layer hides all of the window
// (a client of the tests' own in a colour no show draws) and takes the keyboard from it.
TEST_F(WaylandShowTest, CoversAFullScreenWindowAndTakesItsKeys) {
    constexpr Rgb window_colour{0x12, 0x34, 0x56};
    Process window(as_session_user({E2E_FULLSCREEN_CLIENT}), program_environment(),
                   Redirect{"", m_dir->path() + "/fullscreen.err"});
    const auto deadline = Clock::now() + k_show_timeout;
    for (bool up = false; !up;) {
        for (const ViewInfo& v : m_sway->views()) up = up || (v.app_id == "e2e-fullscreen" && v.fullscreen);
        ASSERT_LT(Clock::now(), deadline) << "the full-screen window did not come";
        ASSERT_TRUE(window.running()) << read_file(m_dir->path() + "/fullscreen.err");
        sleep_for(milliseconds(20));
    }
    sleep_for(milliseconds(300));
    const Picture before = m_sway->screenshot("HEADLESS-1");
    ASSERT_GT(before.count(window_colour), long(k_output_width) * k_output_height * 9 / 10)
        << "the window is not what shows; mostly " << before.most_common();

    ShowProcess& show = start_show();
    wait_for_running_show();
    sleep_for(milliseconds(1000));
    const Picture over = m_sway->screenshot("HEADLESS-1");
    save_screenshot(over, "wayland_over_fullscreen");
    EXPECT_EQ(over.count(window_colour), 0) << "the window shows through the show";
    EXPECT_TRUE(in_palette(over.most_common())) << over.most_common();
    EXPECT_GT(vine_pixels(over), 100) << "no vines over the window";
    wtype({"a"});
    expect_ended_cleanly(show);
    EXPECT_TRUE(window.running());
}

// One show per compositor, however its socket is named and whatever runtime folder the
// environment gives: a second copy ends at once and quietly, and the first goes on.
TEST_F(WaylandShowTest, SecondCopyOnTheSameCompositorEndsAtOnce) {
    ShowProcess& first = start_show();
    wait_for_running_show();
    const Environment session = program_environment();
    const std::string socket = session.at("XDG_RUNTIME_DIR") + "/" + session.at("WAYLAND_DISPLAY");
    const struct {
        const char* name;
        Environment env;
    } cases[] = {
        {"the same environment", session},
        {"the socket by its full path",
         [&] {
             Environment env = session;
             env["WAYLAND_DISPLAY"] = socket;
             return env;
         }()},
        {"the full path and no runtime folder",
         [&] {
             Environment env = session;
             env["WAYLAND_DISPLAY"] = socket;
             env.erase("XDG_RUNTIME_DIR");
             return env;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowProcess& second = start_show(c.env);
        const auto status = second.process.wait_for_exit(milliseconds(3000));
        ASSERT_TRUE(status) << "the second copy was still running 3 s later";
        EXPECT_TRUE(status->exited && status->code == 0) << "the second copy ended with " << *status;
        EXPECT_EQ(show_layers().live, 1);
    }
    expect_still_running(first, milliseconds(500));
}

TEST_F(WaylandShowTest, TerminationEndsTheShowAtOnce) {
    // Three moments: the vines' short waits, which pump nothing, among them.
    for (const int after_ms : {0, 1100, 1650}) {
        SCOPED_TRACE(std::to_string(after_ms) + " ms into the show");
        ShowProcess& show = start_show();
        wait_for_running_show();
        sleep_for(milliseconds(after_ms));
        const auto sent = Clock::now();
        show.process.send_signal(SIGTERM);
        const auto status = show.process.wait_for_exit(k_end_timeout);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
        ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after SIGTERM";
        EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << "ended with " << *status;
        // Bound for a busy machine; how prompt the end is, bench/scripts/wayland_checks.sh
        // measures.
        EXPECT_LE(took.count(), 500) << "SIGTERM took " << took.count() << " ms";
        const auto deadline = Clock::now() + milliseconds(3000);
        while (show_has_surfaces() && Clock::now() < deadline) sleep_for(milliseconds(20));
        ASSERT_FALSE(show_has_surfaces()) << "a surface of ours is left";
    }
}

// SIGTERM while the compositor does not answer yet (stopped): an end asked for as at
// any other moment, by the signal and with nothing said.
TEST_F(WaylandShowTest, TerminationWhileConnectingEndsByTheSignalSilently) {
    m_sway->process().send_signal(SIGSTOP);
    ShowProcess& show = start_show();
    sleep_for(milliseconds(500));
    show.process.send_signal(SIGTERM);
    const auto status = show.process.wait_for_exit(k_end_timeout);
    m_sway->process().send_signal(SIGCONT);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after SIGTERM";
    EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << "ended with " << *status;
    EXPECT_EQ(read_file(show.stderr_path), "");
}

// Which window system the show takes, with a compositor, an X server, both or neither.
struct ChoiceCase {
    const char* name;
    bool compositor;  // WAYLAND_DISPLAY names this test's sway; else one that is not there
    bool wayland_set;
    bool x_server;  // DISPLAY names an Xvfb of the test's own
    bool on_wayland;
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class WindowSystemTest : public WaylandShowTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(WindowSystemTest, TakesWaylandWhenItCanElseX11) {
    const ChoiceCase& c = GetParam();
    XvfbServer server(clean_environment(), m_dir->path() + "/xvfb.log", 1280, 720, {"-ac"});
    XConnection x(server.display_name());
    Environment env = program_environment();
    if (!c.compositor) env["WAYLAND_DISPLAY"] = "wayland-not-there";
    if (!c.wayland_set) env.erase("WAYLAND_DISPLAY");
    if (c.x_server) env["DISPLAY"] = server.display_name();

    ShowProcess& show = start_show(env);
    if (c.on_wayland) {
        wait_for_layers();
        EXPECT_TRUE(x.windows_named(k_show_title).empty()) << "a window on the X server as well";
    } else {
        EXPECT_TRUE(x.wait_for_viewable(k_show_title, k_show_timeout)) << "no window on the X server";
        EXPECT_FALSE(show_has_surfaces()) << "a surface on the compositor as well";
    }
    show.process.send_signal(SIGTERM);
    const auto status = show.process.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(!status->exited && status->signal == SIGTERM)
        << *status << ": " << read_file(show.stderr_path);
}

INSTANTIATE_TEST_SUITE_P(Choice, WindowSystemTest,
                         ::testing::Values(ChoiceCase{"WaylandAlone", true, true, false, true},
                                           ChoiceCase{"WaylandBesideAnXServer", true, true, true, true},
                                           ChoiceCase{"X11WhenNoCompositorAnswers", false, true, true, false},
                                           ChoiceCase{"X11WithoutWaylandDisplay", true, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A DISPLAY that names no server: the lowest number with neither a socket nor a lock.
std::string absent_display() {
    for (int n = 4000;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
            return ":" + number;
        }
    }
}

// Neither window system: one line on standard error, naming what failed, and status 1.
struct NoDisplayCase {
    const char* name;
    bool x_display_set;  // DISPLAY names a server that is not there either
    const char* says;
    friend void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
};

class NoDisplayTest : public WaylandShowTest, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplayTest, SaysWhyInOneLineAndFails) {
    Environment env = program_environment();
    env["WAYLAND_DISPLAY"] = "wayland-not-there";
    if (GetParam().x_display_set) env["DISPLAY"] = absent_display();
    ShowProcess& show = start_show(env);
    const auto status = show.process.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running without a display";
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    const std::string said = read_file(show.stderr_path);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("dizirar8: cannot open the display: ", 0), 0u) << said;
    EXPECT_NE(said.find(GetParam().says), std::string::npos) << said;
    EXPECT_NE(said.find(m_sway->runtime_dir() + "/wayland-not-there"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Neither, NoDisplayTest,
    ::testing::Values(NoDisplayCase{"NoCompositor", false, "no Wayland compositor answers"},
                      NoDisplayCase{"NoCompositorNorXServer", true, "nor X11: no X server"}),
    [](const auto& info) { return std::string(info.param.name); });

// A socket where some other server listens, one that hangs up on what it does not
// understand, as an X server does: said to be no Wayland display, not a lost one.
TEST_F(WaylandShowTest, ASocketOfAnotherKindOfServerIsNoWaylandDisplay) {
    const std::string path = m_sway->runtime_dir() + "/not-wayland";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    // The show may run as another user.
    ::chmod(path.c_str(), 0777);
    std::thread server([listening] {
        // Until the socket is shut down below.
        for (int peer; (peer = ::accept(listening, nullptr, nullptr)) >= 0;) ::close(peer);
    });
    Environment env = program_environment();
    env["WAYLAND_DISPLAY"] = "not-wayland";
    ShowProcess& show = start_show(env);
    const auto status = show.process.wait_for_exit(k_end_timeout);
    ::shutdown(listening, SHUT_RDWR);
    server.join();
    ::close(listening);
    ::unlink(path.c_str());
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    const std::string said = read_file(show.stderr_path);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("dizirar8: cannot open the display: " + path +
                             " is not a Wayland display: it ended the connection",
                         0),
              0u)
        << said;
}

TEST_F(WaylandShowTest, CompositorGoingAwayEndsTheShowWithOneLine) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    m_sway->process().kill();
    const auto status = show.process.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    const std::string said = read_file(show.stderr_path);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("dizirar8: lost the display: the connection to " + m_sway->display_name(), 0), 0u)
        << said;
}

}  // namespace
}  // namespace e2e
