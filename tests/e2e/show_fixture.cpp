// The end-to-end fixture (see show_fixture.h).
#include "show_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace e2e {

namespace {

// A colour that no drawing of the show produces, for the window that makes it draw again.
constexpr Rgb k_redraw_cover{0x21, 0x43, 0x65};

}  // namespace

// Each step needs the one before: the logs go into the directory, and the connection needs the
// server's display name. The virtual call to server_arguments lets a derived fixture add screens.
// A failed ASSERT leaves only this function, so an override that calls it must check
// HasFatalFailure before going on.
void ShowTest::SetUp() {
    m_dir = std::make_unique<TempDir>("dizirar8-e2e");
    m_runtime_dir = m_dir->path() + "/runtime";
    ASSERT_EQ(mkdir(m_runtime_dir.c_str(), 0700), 0);
    m_server = std::make_unique<XvfbServer>(clean_environment(), m_dir->path() + "/xvfb.log", k_screen_width,
                                            k_screen_height, server_arguments());
    m_x = std::make_unique<XConnection>(m_server->display_name());
    ASSERT_EQ(m_x->screen_width(), k_screen_width);
    ASSERT_EQ(m_x->screen_height(), k_screen_height);
}

void ShowTest::TearDown() {
    // Read now, while the shows still hold their paths and the directory with the files exists.
    if (HasFailure()) {
        for (const auto& show : m_shows) {
            const std::string errors = read_file(show->stderr_path);
            if (!errors.empty()) std::cerr << "dizirar8 wrote to stderr:\n" << errors;
        }
    }
    // The programs first, while the server still runs, so that none dies of a lost
    // display instead of being killed; then our connection, then the server.
    m_shows.clear();
    m_helpers.clear();
    m_x.reset();
    m_server.reset();
    // Last, because the logs and output files of everything above lie in it.
    m_dir.reset();
}

Environment ShowTest::program_environment() const {
    Environment env = clean_environment();
    env["DISPLAY"] = m_server->display_name();
    env["XDG_RUNTIME_DIR"] = m_runtime_dir;
    return env;
}

Show& ShowTest::start_show(const Environment& env, const std::vector<std::string>& args,
                           const std::string& binary) {
    const std::string stem = m_dir->path() + "/dizirar8-" + std::to_string(m_shows.size());
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    m_shows.push_back(std::make_unique<Show>(
        Show{Process(argv, env, Redirect{stem + ".out", stem + ".err"}), stem + ".err", stem + ".out"}));
    return *m_shows.back();
}

// Throws instead of using ASSERT, which works only in functions returning void; GoogleTest reports
// the exception as a failure of the test.
Window ShowTest::wait_for_show_window() {
    const auto window = m_x->wait_for_viewable(k_title, k_window_timeout);
    if (!window) throw std::runtime_error("no viewable window named \"" + k_title + "\" appeared");
    return *window;
}

Window ShowTest::wait_for_running_show() {
    const Window window = wait_for_show_window();
    // An image that is still visible here means that the wait ran out.
    if (m_x->wait_for_cursor(false, k_window_timeout).visible()) {
        throw std::runtime_error("the cursor was never hidden");
    }
    sleep_for(milliseconds(500));
    // The window may have been replaced by then (a drawing back end can recreate it
    // once); the one that counts is the window the show runs in now.
    if (const auto current = m_x->wait_for_viewable(k_title, k_window_timeout)) return *current;
    // With no viewable window at this point the first one is returned, and the caller's own checks
    // have to notice.
    return window;
}

void ShowTest::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ExitStatus status = run_helper(argv, program_environment());
    if (!status.clean()) {
        std::ostringstream message;
        message << "xdotool";
        for (const auto& arg : args) message << ' ' << arg;
        message << " ended with " << status;
        throw std::runtime_error(message.str());
    }
}

Process& ShowTest::start_helper(const std::vector<std::string>& argv, const Environment& env) {
    // The error file is named after argv[0], so that must be a plain program name without a slash,
    // and two helpers of one name would share a file.
    m_helpers.push_back(
        std::make_unique<Process>(argv, env, Redirect{"", m_dir->path() + "/" + argv[0] + ".err"}));
    return *m_helpers.back();
}

void ShowTest::start_window_manager() {
    const std::string home = m_dir->path() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    Environment env = program_environment();
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    env["XDG_CACHE_HOME"] = home + "/.cache";
    env["XDG_DATA_HOME"] = home + "/.local/share";
    start_helper({"openbox", "--sm-disable"}, env);
    // One deadline for both waits below: the time openbox takes to announce itself is taken from
    // the time left for the probes.
    const auto deadline = Clock::now() + k_window_timeout;
    while (!m_x->has_property(m_x->root(), "_NET_SUPPORTING_WM_CHECK")) {
        ASSERT_LT(Clock::now(), deadline) << "openbox did not come up";
        sleep_for(milliseconds(20));
    }
    // openbox announces itself before it takes windows, and a window mapped in between
    // is never taken and stays unmapped: map probe windows of ours until one is taken.
    Display* display = m_x->display();
    bool taken = false;
    // Each round maps a fresh probe and gives it 500 ms. The deadline is checked only between
    // rounds, so the last one may run past it by about that much.
    while (!taken && Clock::now() < deadline) {
        const Window probe = XCreateSimpleWindow(display, m_x->root(), 0, 0, 8, 8, 0, 0, 0);
        XMapWindow(display, probe);
        XFlush(display);
        const auto give_up = Clock::now() + milliseconds(500);
        // The assignment is meant: taken keeps the last answer after the loop. A window manager
        // sets WM_STATE on the windows it manages, so its presence shows that the probe was taken.
        while (!(taken = m_x->has_property(probe, "WM_STATE")) && Clock::now() < give_up) {
            sleep_for(milliseconds(20));
        }
        XDestroyWindow(display, probe);
        XFlush(display);
    }
    ASSERT_TRUE(taken) << "openbox did not take windows";
}

void ShowTest::expect_ended_cleanly(Show& show, int by_signal) {
    // The exit comes first: only then is the standard error complete, and the window and cursor
    // checks look at what the show left behind.
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "dizirar8 was still running " << k_exit_timeout.count() << " ms later";
    if (by_signal == 0) {
        EXPECT_TRUE(status->clean()) << "dizirar8 ended with " << *status;
    } else {
        EXPECT_TRUE(!status->exited && status->signal == by_signal) << "dizirar8 ended with " << *status;
    }
    EXPECT_EQ(read_file(show.stderr_path), "");
    EXPECT_TRUE(m_x->wait_until_gone(k_title, milliseconds(3000)))
        << "a window of ours is left on the display";
    const CursorImage cursor = m_x->wait_for_cursor(true, milliseconds(3000));
    EXPECT_TRUE(cursor.visible()) << "the cursor is still hidden: " << cursor;
}

Picture ShowTest::redrawn_screen(Show& show, Clock::duration& stopped) {
    Display* display = m_x->display();
    auto from = Clock::now();
    show.process.send_signal(SIGSTOP);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = k_redraw_cover.packed();
    const Window cover =
        XCreateWindow(display, m_x->root(), 0, 0, k_screen_width, k_screen_height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    show.process.send_signal(SIGCONT);
    stopped += Clock::now() - from;
    // As short as the show takes to draw it all again: what it draws meanwhile adds to
    // the picture (a flower's petal is a thousandth of the screen).
    const auto deadline = Clock::now() + milliseconds(3000);
    do {
        sleep_for(milliseconds(100));
    } while (m_x->screenshot().count(k_redraw_cover) > 0 && Clock::now() < deadline);
    from = Clock::now();
    show.process.send_signal(SIGSTOP);
    // Whatever the show sent before it stopped is on the screen by then.
    sleep_for(milliseconds(300));
    Picture screen = m_x->screenshot();
    show.process.send_signal(SIGCONT);
    stopped += Clock::now() - from;
    EXPECT_EQ(screen.count(k_redraw_cover), 0) << "parts of the screen were not drawn again";
    return screen;
}

void ShowTest::expect_still_running(Show& show, milliseconds duration) {
    // Here running out of time is the good outcome: an empty status means that the show lasted the
    // whole duration.
    const auto status = show.process.wait_for_exit(duration);
    ASSERT_FALSE(status) << "dizirar8 ended with " << *status;
    EXPECT_TRUE(m_x->wait_for_viewable(k_title, milliseconds(0)))
        << "the show's window is no longer viewable";
}

}  // namespace e2e
