// The fixture of the end-to-end tests: each test gets its own Xvfb at 1920x1080, its
// own runtime directory (and with it its own single-instance lock), an Xlib
// connection, and the real dizirar8 started on demand. Everything it started is
// killed in TearDown, whether the checks passed or not.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/screenshot.h"
#include "harness/x_session.h"

namespace e2e {

inline const std::string k_title = "Dizirar8 Prg";
inline constexpr int k_screen_width = 1920;
inline constexpr int k_screen_height = 1080;

// How much of a picture the show may draw in the moment it runs to draw its picture
// again (redrawn_screen): a few of a flower's petals.
inline constexpr double k_redrawn_slack = 0.01;

// How long a wait may take before the test calls it a failure rather than hang.
inline constexpr milliseconds k_window_timeout{15000};
inline constexpr milliseconds k_exit_timeout{5000};

// A started dizirar8 with the files that collect its standard error and output.
struct Show {
    Process process;
    std::string stderr_path;
    std::string stdout_path;
};

class ShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // More of Xvfb's command line, for tests of other screen layouts.
    virtual std::vector<std::string> server_arguments() const { return {}; }
    // DISPLAY and XDG_RUNTIME_DIR of this test's server and runtime directory.
    Environment program_environment() const;
    // Starts the real program with `args`; the fixture owns it and kills it in TearDown.
    Show& start_show(const Environment& env, const std::vector<std::string>& args = {},
                     const std::string& binary = DIZIRAR8_BINARY);
    Show& start_show() { return start_show(program_environment()); }
    // Our window once it is mapped and viewable; throws when it does not come.
    Window wait_for_show_window();
    // Our window once the show runs in it: mapped, the cursor hidden, and a moment more
    // for its first pass to begin.
    Window wait_for_running_show();
    // Runs xdotool with these arguments against this test's server; throws if it fails.
    void xdotool(const std::vector<std::string>& args);
    // Starts a helper that runs beside the show (a window manager); killed in TearDown.
    Process& start_helper(const std::vector<std::string>& argv, const Environment& env);
    // Starts openbox with a private home, so that no user's settings take part, and
    // waits until it has announced itself on the root window.
    void start_window_manager();

    // The end of the show after input (exit status 0), or after an end signal (ended by
    // that signal, as its parent asked): no window of ours left on the display, and the
    // cursor visible again.
    void expect_ended_cleanly(Show& show, int by_signal = 0);
    // Still running after `duration`, with its window still viewable.
    void expect_still_running(Show& show, milliseconds duration);
    // The whole picture the show holds, as the screen shows it once the show has drawn
    // all of it again: a window of the test's own, mapped over the whole screen and
    // taken away while the show is stopped, leaves nothing of the show's on the screen
    // (the show's window keeps no background); then a moment for the show to draw it
    // again from what it holds, and the show stopped again to look. Nothing of the
    // cover may show by then. How long the show was stopped is added to `stopped`. It
    // ran for a moment meanwhile: compare with k_redrawn_slack.
    Picture redrawn_screen(Show& show, Clock::duration& stopped);

    std::unique_ptr<TempDir> m_dir;
    std::string m_runtime_dir;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<XConnection> m_x;
    std::vector<std::unique_ptr<Show>> m_shows;
    std::vector<std::unique_ptr<Process>> m_helpers;
};

}  // namespace e2e
