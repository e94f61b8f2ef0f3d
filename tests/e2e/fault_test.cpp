// Faults around the real dizirar8: a show killed outright leaves no lock behind, an X
// server that goes away ends the show with one line and a non-zero status at whatever
// moment it goes, an end signal ends the show whatever the server does, a request the
// server refuses ends it with one line, and a window that covered part of the show
// leaves the show's picture behind when it goes. (The end signals on a working server
// are covered with the start-up tests.)
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "show_fixture.h"

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace e2e {
namespace {

TEST_F(ShowTest, KilledShowLeavesNoLockBehind) {
    Show& first = start_show();
    wait_for_running_show();
    first.process.kill();
    ASSERT_TRUE(m_x->wait_until_gone(k_title, milliseconds(3000))) << "the killed show's window stayed";

    Show& second = start_show();
    wait_for_running_show();
    expect_still_running(second, milliseconds(1000));
}

// The show ended by itself with status 1 and one line on stderr that starts with
// `prefix` and goes on to give a reason.
void expect_failed_with_one_line(Show& show, const std::string& prefix, const std::string& after) {
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "dizirar8 was still running " << k_exit_timeout.count() << " ms after " << after;
    EXPECT_TRUE(status->exited && status->code == 1) << "dizirar8 ended with " << *status;
    const std::string errors = read_file(show.stderr_path);
    EXPECT_EQ(errors.rfind("dizirar8: " + prefix, 0), 0u) << "stderr: " << errors;
    EXPECT_GT(errors.size(), prefix.size() + 12) << "no reason given: " << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not exactly one line: " << errors;
}

TEST_F(ShowTest, LostDisplayEndsTheShowWithOneLine) {
    Show& show = start_show();
    wait_for_running_show();
    // Our own connection would die with the server and take the test with it.
    m_x.reset();
    m_server->process().kill();
    expect_failed_with_one_line(show, "lost the display: ", "its display went away");
}

// The server killed this long after the show's window appeared: early on, the show
// puts the whole picture and waits for the server to have read it.
class EarlyLossTest : public ShowTest, public ::testing::WithParamInterface<int> {};

TEST_P(EarlyLossTest, EndsTheShowWithOneLine) {
    Show& show = start_show();
    wait_for_show_window();
    m_x.reset();
    sleep_for(milliseconds(GetParam()));
    m_server->process().kill();
    expect_failed_with_one_line(show, "lost the display: ", "its display went away");
}

INSTANTIATE_TEST_SUITE_P(AfterTheWindow, EarlyLossTest, ::testing::Values(0, 5, 10, 20, 40),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// A display of this machine that accepts connections and never answers: a listening
// socket in the abstract namespace, where the X library looks first, under the lowest
// free display number.
class SilentServer {
public:
    SilentServer() {
        for (int n = 4100; n < 4400 && m_fd < 0; ++n) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::access(path.c_str(), F_OK) != 0 &&
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0) {
                m_fd = fd;
                m_name = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0) throw std::runtime_error("no free display number for a silent server");
    }
    ~SilentServer() { ::close(m_fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    const std::string& name() const { return m_name; }

private:
    int m_fd = -1;
    std::string m_name;
};

struct UnansweredCase {
    const char* name;
    enum class Server { Stopped, Silent } server;
    bool hosted;  // in a window of the test's own
    friend void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.name; }
};

class UnansweredTest : public ShowTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredTest, EndSignalEndsTheShowAllTheSame) {
    const UnansweredCase& c = GetParam();
    std::unique_ptr<SilentServer> silent;
    Show* show = nullptr;
    if (c.server == UnansweredCase::Server::Silent) {
        silent = std::make_unique<SilentServer>();
        Environment env = program_environment();
        env["DISPLAY"] = silent->name();
        show = &start_show(env);
        sleep_for(milliseconds(300));
    } else {
        std::vector<std::string> args;
        if (c.hosted) {
            Display* display = m_x->display();
            const Window window = XCreateSimpleWindow(display, m_x->root(), 0, 0, 640, 480, 0, 0, 0);
            XMapRaised(display, window);
            XSync(display, False);
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", window);
            args = {"--window-id", id};
            show = &start_show(program_environment(), args);
            sleep_for(milliseconds(1500));
        } else {
            show = &start_show();
            wait_for_running_show();
        }
        // Stopped long enough for the show's requests to fill the socket.
        m_server->process().send_signal(SIGSTOP);
        sleep_for(milliseconds(4000));
    }
    ASSERT_TRUE(show->process.running()) << "ended before the signal: " << read_file(show->stderr_path);
    show->process.send_signal(SIGTERM);
    const auto status = show->process.wait_for_exit(milliseconds(3000));
    if (c.server == UnansweredCase::Server::Stopped) m_server->process().send_signal(SIGCONT);
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM";
    EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << "ended with " << *status;
    EXPECT_EQ(read_file(show->stderr_path), "");
    if (c.server == UnansweredCase::Server::Stopped && !c.hosted) {
        // The server let go of the window and the hidden cursor with the connection.
        EXPECT_TRUE(m_x->wait_until_gone(k_title, milliseconds(3000))) << "a window of ours is left";
        EXPECT_TRUE(m_x->wait_for_cursor(true, milliseconds(3000)).visible()) << "the cursor is still hidden";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UnansweredTest,
    ::testing::Values(UnansweredCase{"StoppedServer", UnansweredCase::Server::Stopped, false},
                      UnansweredCase{"StoppedServerHosted", UnansweredCase::Server::Stopped, true},
                      UnansweredCase{"SilentServerAtStartUp", UnansweredCase::Server::Silent, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The processes `pid` has started that still run (its threads' children).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::istringstream listed(read_file(task.path().string() + "/children"));
        for (pid_t child; listed >> child;) children.push_back(child);
    }
    return children;
}

// Until `pid` has ended (3 s at most).
bool wait_until_ended(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        if (ended(pid)) return true;
        sleep_for(milliseconds(10));
    }
    return false;
}

// The labels' font is found and opened before the show is on the screen; with a cold
// font cache on a loaded machine that takes long, in a library that watches no signal
// (a framework that gives up on its saver at once sends SIGTERM just then). Here the
// font settings are a pipe nobody writes to, so the loading never ends: the signal must
// end the show all the same, in its own window and in a handed one, and the captions'
// child stuck on the pipe with it.
class SlowFontTest : public ShowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SlowFontTest, EndSignalEndsTheShowWhileItsFontLoads) {
    const std::string settings = m_dir->path() + "/fonts.conf";
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    Environment env = program_environment();
    env["FONTCONFIG_FILE"] = settings;
    Show& show =
        start_show(env, GetParam() ? std::vector<std::string>{"--root"} : std::vector<std::string>{});
    sleep_for(milliseconds(1000));
    ASSERT_TRUE(show.process.running()) << "ended before the signal: " << read_file(show.stderr_path);
    // The font is loaded by the captions' child, which waits on the pipe with the show.
    const std::vector<pid_t> helpers = children_of(show.process.pid());
    EXPECT_EQ(helpers.size(), 1u) << "the show has no child loading its font";
    show.process.send_signal(SIGTERM);
    expect_ended_cleanly(show, SIGTERM);
    for (const pid_t helper : helpers) EXPECT_TRUE(wait_until_ended(helper)) << "its child outlived the show";
}

// The show's program moved without its captions' module: the show runs, without its
// labels, and says so in one line.
TEST_F(ShowTest, ShowWithoutItsCaptionsModuleRunsAndSaysSoOnce) {
    const std::string moved = m_dir->path() + "/bin/dizirar8";
    std::filesystem::create_directories(m_dir->path() + "/bin");
    std::filesystem::copy_file(DIZIRAR8_BINARY, moved);
    Show& show = start_show(program_environment(), {}, moved);
    wait_for_running_show();
    // The child is gone once it has said why it cannot help.
    EXPECT_TRUE(children_of(show.process.pid()).empty());
    xdotool({"key", "a"});
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->clean()) << "dizirar8 ended with " << *status;
    const std::string said = read_file(show.stderr_path);
    EXPECT_EQ(said.rfind("dizirar8: the captions cannot be drawn: " + m_dir->path() + "/bin/../lib/", 0), 0u)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
}

INSTANTIATE_TEST_SUITE_P(Windows, SlowFontTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Hosted" : "Own"); });

TEST_F(ShowTest, RefusedRequestEndsTheShowWithOneLine) {
    Show& show = start_show();
    const Window window = wait_for_running_show();
    // The show's graphics context, freed behind its back: its next put is refused. The
    // show's identifiers follow its window's; a free of one that is not a graphics
    // context is refused to us, and ignored.
    xcb_connection_t* c = xcb_connect(m_server->display_name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    for (std::uint32_t id = window + 1; id < window + 32; ++id) xcb_free_gc(c, id);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    expect_failed_with_one_line(show, "the X server at " + m_server->display_name() + " refused a request: ",
                                "a request was refused");
    EXPECT_NE(read_file(show.stderr_path).find("BadGC"), std::string::npos) << read_file(show.stderr_path);
}

// A colour that no drawing of the show produces, for the window that covers it.
constexpr Rgb k_cover{0x12, 0x34, 0x56};

struct Area {
    int x, y, width, height;
};

long count_in(const Picture& picture, const Area& area, Rgb colour) {
    long n = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) n += picture.at(x, y) == colour;
    }
    return n;
}

double difference_in(const Picture& a, const Picture& b, const Area& area) {
    long differ = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) differ += a.at(x, y) != b.at(x, y);
    }
    return static_cast<double>(differ) / (static_cast<double>(area.width) * area.height);
}

TEST_F(ShowTest, UncoveredPartIsRepaintedWithTheShow) {
    start_show();
    wait_for_running_show();
    const Area area{100, 100, 400, 300};
    const Picture before = m_x->screenshot();

    Display* display = m_x->display();
    const Window cover = XCreateSimpleWindow(display, m_x->root(), area.x, area.y, area.width, area.height, 0,
                                             0, k_cover.packed());
    XMapRaised(display, cover);
    XSync(display, False);
    const long whole = static_cast<long>(area.width) * area.height;
    const auto deadline = Clock::now() + milliseconds(3000);
    while (count_in(m_x->screenshot(), area, k_cover) < whole && Clock::now() < deadline) {
        sleep_for(milliseconds(20));
    }
    ASSERT_EQ(count_in(m_x->screenshot(), area, k_cover), whole) << "our window never covered the show";

    XDestroyWindow(display, cover);
    XSync(display, False);
    // Without a backing store the server leaves the cover's pixels where the show does
    // not paint; the show must repaint all of them.
    Picture after = m_x->screenshot();
    const auto repaint_deadline = Clock::now() + milliseconds(3000);
    while (count_in(after, area, k_cover) > 0 && Clock::now() < repaint_deadline) {
        sleep_for(milliseconds(20));
        after = m_x->screenshot();
    }
    EXPECT_EQ(count_in(after, area, k_cover), 0) << "pixels of the removed window are left";
    // What is there is the show's picture as it was, give or take the vines grown since.
    EXPECT_LT(difference_in(before, after, area), 0.2);
    if (HasFailure()) save_screenshot(after, "fault_uncovered");
}

}  // namespace
}  // namespace e2e
