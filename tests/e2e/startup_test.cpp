// Start-up of the real dizirar8 on a 1920x1080 X server: the full-screen window, the
// hidden cursor, the first pass on a palette background, the single-instance rule,
// the clean end on SIGTERM, SIGINT and SIGHUP, by that signal, a start with the
// standard streams closed, and the one-line error without a display.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "show_fixture.h"

namespace e2e {
namespace {

TEST_F(ShowTest, WindowCoversTheWholeScreen) {
    start_show();
    const Window window = wait_for_show_window();
    const auto geometry = m_x->geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(*geometry, (Geometry{0, 0, k_screen_width, k_screen_height, true}));
    // Without a window manager nothing may sit between our window and the root.
    EXPECT_EQ(m_x->top_level(window), window);
}

TEST_F(ShowTest, CursorIsHiddenWhileTheShowRuns) {
    // The same probe must see the server's own cursor, or "hidden" proves nothing.
    ASSERT_TRUE(m_x->cursor().visible()) << m_x->cursor();
    Show& show = start_show();
    wait_for_show_window();
    EXPECT_FALSE(m_x->wait_for_cursor(false, k_window_timeout).visible()) << m_x->cursor();
    sleep_for(milliseconds(1500));
    EXPECT_FALSE(m_x->cursor().visible()) << "the cursor came back while the show runs: " << m_x->cursor();
    EXPECT_TRUE(show.process.running());
}

TEST_F(ShowTest, FirstPassGrowsVinesOnAPaletteBackground) {
    start_show();
    wait_for_show_window();
    sleep_for(milliseconds(2000));
    const Picture screen = m_x->screenshot();
    save_screenshot(screen, "startup_2s");

    const Rgb background = screen.most_common();
    EXPECT_TRUE(in_palette(background)) << "the background " << background << " is no palette colour";
    // Stems are olive lines, leaves green discs; a vine on a background of the same
    // colour shows only the other part.
    const long olive = screen.count(k_olive), green = screen.count(k_green);
    if (background != k_olive) {
        EXPECT_GT(olive, 100) << "too few olive stem pixels on " << background;
    }
    if (background != k_green) {
        EXPECT_GT(green, 500) << "too few green leaf pixels on " << background;
    }
}

TEST_F(ShowTest, SecondCopyEndsAtOnceWithoutAWindowAndTheFirstGoesOn) {
    Show& first = start_show();
    const Window window = wait_for_running_show();

    m_x->watch_maps();
    Show& second = start_show();
    const auto status = second.process.wait_for_exit(milliseconds(3000));
    ASSERT_TRUE(status) << "the second copy was still running 3 s later";
    EXPECT_TRUE(status->clean()) << "the second copy ended with " << *status;
    EXPECT_TRUE(m_x->mapped_since_watch().empty()) << "the second copy mapped a window";
    EXPECT_EQ(m_x->windows_named(k_title), std::vector<Window>{window});

    expect_still_running(first, milliseconds(1000));
    EXPECT_FALSE(m_x->cursor().visible()) << "the second copy brought the cursor back";
}

// The lock is found from the display and the user alone: a copy started on the same
// display from another environment (a cron job, ssh, a script with its own runtime
// folder) is still a second copy.
TEST_F(ShowTest, SecondCopyFromAnotherEnvironmentOnTheSameDisplayEndsToo) {
    start_show();
    const Window window = wait_for_running_show();
    const std::string other_runtime = m_dir->path() + "/other-runtime";
    ASSERT_EQ(mkdir(other_runtime.c_str(), 0700), 0);
    const struct {
        const char* name;
        void (*change)(Environment&, const std::string&);
    } cases[] = {
        {"without XDG_RUNTIME_DIR",
         [](Environment& env, const std::string&) { env.erase("XDG_RUNTIME_DIR"); }},
        {"with another XDG_RUNTIME_DIR",
         [](Environment& env, const std::string& other) { env["XDG_RUNTIME_DIR"] = other; }},
        {"naming the screen", [](Environment& env, const std::string&) { env["DISPLAY"] += ".0"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env = program_environment();
        c.change(env, other_runtime);
        m_x->watch_maps();
        Show& second = start_show(env);
        const auto status = second.process.wait_for_exit(milliseconds(3000));
        ASSERT_TRUE(status) << "the second copy was still running 3 s later";
        EXPECT_TRUE(status->clean()) << "the second copy ended with " << *status;
        EXPECT_TRUE(m_x->mapped_since_watch().empty()) << "the second copy mapped a window";
    }
    EXPECT_EQ(m_x->windows_named(k_title), std::vector<Window>{window});
}

// One show per display: a show on another X server does not keep one from starting.
TEST_F(ShowTest, CopyOnAnotherDisplayRunsBesideTheFirst) {
    Show& first = start_show();
    wait_for_running_show();
    XvfbServer other(clean_environment(), m_dir->path() + "/other-xvfb.log", 640, 480);
    Environment env = program_environment();
    env["DISPLAY"] = other.display_name();
    Show& second = start_show(env);
    expect_still_running(second, milliseconds(2000));
    expect_still_running(first, milliseconds(100));
    // Ended while its server is still there, so that it does not end for want of one.
    second.process.send_signal(SIGTERM);
    EXPECT_TRUE(second.process.wait_for_exit(k_exit_timeout)) << "the second copy outlived SIGTERM";
}

class SignalTest : public ShowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, EndsTheShowCleanlyAndThenByTheSignal) {
    Show& show = start_show();
    wait_for_running_show();
    show.process.send_signal(GetParam());
    expect_ended_cleanly(show, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(ShowTest, RunsWithTheStandardStreamsClosed) {
    // Closed as some launchers close them: the files the show opens must not take their
    // numbers, or a warning would go into the display's connection.
    Show& closed = *m_shows.emplace_back(std::make_unique<Show>(
        Show{Process({"sh", "-c", "exec \"$0\" <&- >&- 2>&-", DIZIRAR8_BINARY}, program_environment()),
             m_dir->path() + "/closed.err", m_dir->path() + "/closed.out"}));
    wait_for_running_show();
    for (const int fd : {0, 1, 2}) {
        const std::string link =
            "/proc/" + std::to_string(closed.process.pid()) + "/fd/" + std::to_string(fd);
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(link, error), "/dev/null") << "descriptor " << fd;
    }
    xdotool({"key", "a"});
    expect_ended_cleanly(closed);
}

TEST_F(ShowTest, TerminationInTheMiddleOfAVineEndsTheShowAtOnce) {
    // The vines' segments pump no events for 14 short waits in a row; a signal must not
    // wait for the next pump. Three moments in the vine pass, three starts.
    for (const int after_ms : {1100, 1650, 2300}) {
        SCOPED_TRACE(std::to_string(after_ms) + " ms into the show");
        Show& show = start_show();
        wait_for_running_show();
        sleep_for(milliseconds(after_ms));
        const auto sent = Clock::now();
        show.process.send_signal(SIGTERM);
        const auto status = show.process.wait_for_exit(k_exit_timeout);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
        ASSERT_TRUE(status) << "still running " << k_exit_timeout.count() << " ms after SIGTERM";
        EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << "ended with " << *status;
        // The goal is 50 ms (bench/scripts/exit_latency.sh); here only what a busy machine
        // cannot excuse: a wait that slept through the signal takes 350 ms.
        EXPECT_LT(took.count(), 250) << "SIGTERM took " << took.count() << " ms";
        ASSERT_TRUE(m_x->wait_until_gone(k_title, milliseconds(3000)));
    }
}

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

// An authority file holding one MIT-MAGIC-COOKIE-1 entry, as an X server reads it.
void write_cookie_file(const std::string& path) {
    std::string file;
    const auto counted = [&](const std::string& field) {
        file += static_cast<char>(field.size() >> 8);
        file += static_cast<char>(field.size() & 0xff);
        file += field;
    };
    file += std::string("\x01\x00", 2);  // FamilyLocal
    counted("localhost");
    counted("0");
    counted("MIT-MAGIC-COOKIE-1");
    counted("0123456789abcdef");
    std::ofstream(path, std::ios::binary) << file;
}

// Screens of other depths than 24 (VNC servers and remote desktops offer 16): the
// show draws there, its colours as near as the screen's bits allow, and a key ends it.
struct DepthCase {
    int depth;
    int red_bits, green_bits, blue_bits;
    friend void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.depth; }
};

class DepthTest : public ShowTest, public ::testing::WithParamInterface<DepthCase> {
protected:
    std::vector<std::string> server_arguments() const override {
        return {"-screen", "0",
                std::to_string(k_screen_width) + "x" + std::to_string(k_screen_height) + "x" +
                    std::to_string(GetParam().depth)};
    }
    // A colour as the screen keeps it and the screenshot reads it back: rounded to the
    // channel's bits where the show converts its own pixels, cut to them where the
    // server converts a Render colour (16 bits a channel) itself. The two differ only
    // for a few colours, silver among them.
    Rgb on_screen(Rgb c, bool cut = false) const {
        const auto through = [cut](std::uint8_t v, int bits) {
            const unsigned top = (1u << bits) - 1;
            const unsigned level = cut ? (v * 257u) >> (16 - bits) : (v * top + 127) / 255;
            return std::uint8_t((level * 255 + top / 2) / top);
        };
        return Rgb{through(c.r, GetParam().red_bits), through(c.g, GetParam().green_bits),
                   through(c.b, GetParam().blue_bits)};
    }
};

TEST_P(DepthTest, ShowDrawsAndAKeyEndsIt) {
    Show& show = start_show();
    wait_for_running_show();
    sleep_for(milliseconds(2000));
    const Picture screen = m_x->screenshot();
    save_screenshot(screen, "depth_" + std::to_string(GetParam().depth));
    const Rgb background = screen.most_common();
    bool palette = false;
    for (const Rgb c : k_palette) {
        palette = palette || on_screen(c) == background || on_screen(c, true) == background;
    }
    EXPECT_TRUE(palette) << "the background " << background << " is no palette colour";
    const Rgb olive = on_screen(k_olive), green = on_screen(k_green);
    if (background != olive) {
        EXPECT_GT(screen.count(olive), 100) << "too few olive stem pixels on " << background;
    }
    if (background != green) {
        EXPECT_GT(screen.count(green), 500) << "too few green leaf pixels on " << background;
    }
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthTest,
                         ::testing::Values(DepthCase{16, 5, 6, 5}, DepthCase{15, 5, 5, 5},
                                           DepthCase{30, 10, 10, 10}),
                         [](const auto& info) { return std::to_string(info.param.depth); });

struct NoDisplayCase {
    const char* name;
    enum class Display { Unset, NoServer, Refusing, Working } display;
    const char* says;         // what the reason must speak of
    const char* screen = "";  // after the display's number
    int descriptors = 0;      // at most this many open at once, when not 0
    const char* prefix = "dizirar8: cannot open the display: ";
    friend void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, PrintsOneLineAndExitsWithOne) {
    TempDir dir("dizirar8-e2e");
    const std::string runtime = dir.path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    Environment env = clean_environment();
    env["XDG_RUNTIME_DIR"] = runtime;
    std::unique_ptr<XvfbServer> server;
    switch (GetParam().display) {
        case NoDisplayCase::Display::Unset:
            break;
        case NoDisplayCase::Display::NoServer:
            env["DISPLAY"] = absent_display() + GetParam().screen;
            break;
        case NoDisplayCase::Display::Refusing:
            // A server that wants a cookie, and a client that has none to give.
            write_cookie_file(dir.path() + "/cookies");
            server = std::make_unique<XvfbServer>(clean_environment(), dir.path() + "/xvfb.log", 640, 480,
                                                  std::vector<std::string>{"-auth", dir.path() + "/cookies"});
            env["DISPLAY"] = server->display_name();
            env["XAUTHORITY"] = dir.path() + "/none";
            break;
        case NoDisplayCase::Display::Working:
            server = std::make_unique<XvfbServer>(clean_environment(), dir.path() + "/xvfb.log", 640, 480);
            env["DISPLAY"] = server->display_name() + GetParam().screen;
            break;
    }

    std::vector<std::string> argv{DIZIRAR8_BINARY};
    if (GetParam().descriptors != 0) {
        // Any descriptor the test runner left open closed first, so that the count is exact.
        argv = {"sh", "-c",
                "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd<&-\"; done; ulimit -n " +
                    std::to_string(GetParam().descriptors) + " && exec \"$0\"",
                DIZIRAR8_BINARY};
    }
    Process show(argv, env, Redirect{dir.path() + "/out", dir.path() + "/err"});
    const auto status = show.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "dizirar8 was still running without a display";
    EXPECT_TRUE(status->exited && status->code == 1) << "dizirar8 ended with " << *status;

    const std::string errors = read_file(dir.path() + "/err");
    EXPECT_EQ(errors.rfind(GetParam().prefix, 0), 0u) << "stderr: " << errors;
    EXPECT_NE(errors.find(GetParam().says), std::string::npos) << "stderr: " << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not exactly one line: " << errors;
    EXPECT_EQ(read_file(dir.path() + "/out"), "");
}

// A display name far too long to show whole: a screen of 100,000 letters.
const std::string kEndlessScreen = "." + std::string(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDisplayTest,
    ::testing::Values(
        NoDisplayCase{"Unset", NoDisplayCase::Display::Unset, "DISPLAY is not set"},
        NoDisplayCase{"NoServer", NoDisplayCase::Display::NoServer, "no X server answers"},
        NoDisplayCase{"Refused", NoDisplayCase::Display::Refusing, "refused the connection: "},
        NoDisplayCase{"NegativeScreen", NoDisplayCase::Display::Working, "names no X display", ".-1"},
        NoDisplayCase{"ScreenNotThere", NoDisplayCase::Display::Working, "has no screen 3", ".3"},
        NoDisplayCase{"ScreenOutOfRange", NoDisplayCase::Display::Working,
                      "names no X display: its screen number is out of range", ".99999999999"},
        // What came from outside is quoted: no second line, nothing for the terminal.
        NoDisplayCase{"ControlBytesInTheName", NoDisplayCase::Display::NoServer,
                      "\\n\\x1b[2J\" names no X display", "\n\x1b[2J"},
        NoDisplayCase{"EndlessName", NoDisplayCase::Display::NoServer, "xxx\"... names no X display",
                      kEndlessScreen.c_str()},
        // The server answers; the program has no descriptor for its socket.
        NoDisplayCase{"TooFewDescriptorsToConnect", NoDisplayCase::Display::Working,
                      "cannot connect to the X server at :", "", 7},
        NoDisplayCase{"TooFewDescriptorsToCatchItsWords", NoDisplayCase::Display::Working,
                      "cannot connect to the X server at :", "", 5},
        NoDisplayCase{"TooFewDescriptorsForTheSignals", NoDisplayCase::Display::Working,
                      "Too many open files", "", 4, "dizirar8: cannot set up the end signals: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Started with few descriptors, the show runs with no line of a library's own on
// standard error: the font library, left to the first caption, once said that it
// could not open its configuration and ran on.
TEST(FewDescriptorsTest, TheShowRunsWithoutALibrarysComplaint) {
    TempDir dir("dizirar8-e2e");
    const std::string runtime = dir.path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    XvfbServer server(clean_environment(), dir.path() + "/xvfb.log", 640, 480);
    Environment env = clean_environment();
    env["XDG_RUNTIME_DIR"] = runtime;
    env["DISPLAY"] = server.display_name();
    for (const int descriptors : {8, 9}) {
        SCOPED_TRACE(descriptors);
        Process show({"sh", "-c",
                      "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd<&-\"; done; ulimit -n " +
                          std::to_string(descriptors) + " && exec \"$0\"",
                      DIZIRAR8_BINARY},
                     env, Redirect{dir.path() + "/out", dir.path() + "/err"});
        EXPECT_FALSE(show.wait_for_exit(std::chrono::milliseconds(1500))) << read_file(dir.path() + "/err");
        show.send_signal(SIGTERM);
        ASSERT_TRUE(show.wait_for_exit(k_exit_timeout));
        EXPECT_EQ(read_file(dir.path() + "/err"), "");
    }
}

}  // namespace
}  // namespace e2e
