// dizirar8-idle on X11 (Xvfb -noreset): the show after the timeout and not before,
// input pushing it back, what players do to hold it off (XScreenSaverSuspend, an
// inhibit over org.freedesktop.ScreenSaver), and the watcher's faults and its end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "idle/idle_fixture.h"

namespace e2e {
namespace {

// Runs the watcher as a separate process against an X server and judges it from outside: by
// whether a show window is up, by what its stderr file says, and by how it ends. Idle time is
// steered with xdotool, xset or a holder process that inhibits. Waits for no show stop short of
// the moment the show is due, and waits for a show run past it, so a slow machine does not fail a
// test. A text wait of 0 ms means the line must be there already. The command line tests at the
// end need no display.
constexpr milliseconds k_timeout{3000};
const std::string k_timeout_arg = "3s";
// Time for a watcher to see its timeout pass and for the show's window to come.
constexpr milliseconds k_show_slack{4000};

TEST_F(IdleTest, TheShowComesAfterTheTimeoutAndAgainOnlyAfterANewOne) {
    Watched& watcher = start_watcher({"--timeout", k_timeout_arg}, program_environment());
    const auto started = Clock::now();
    expect_no_show_for(k_timeout - milliseconds(700));
    expect_show_within(k_show_slack);
    // The clock is read after the watcher was launched, so the wait may measure a little under 3
    // s; 2.7 s is the least accepted.
    EXPECT_GE(Clock::now() - started, k_timeout - milliseconds(300));
    EXPECT_TRUE(wait_for_text(watcher.stderr_path, "idle from MIT-SCREEN-SAVER", milliseconds(0)));

    wait_for_running_show();
    xdotool({"key", "a"});
    // The old window must be gone before the next check, which would otherwise take it for a new
    // show.
    ASSERT_TRUE(m_x->wait_until_gone(k_title, k_exit_timeout));
    // The key was the user coming back: the next show after a new full timeout.
    expect_no_show_for(k_timeout - milliseconds(1000));
    expect_show_within(k_show_slack);
    EXPECT_TRUE(watcher.process.running());
}

// The move comes at about 2.5 s. Had it not counted, the show would come at 4 s, about 1.5 s into
// the 3.3 s in which none is allowed.
TEST_F(IdleTest, InputBeforeTheTimeoutPushesTheShowBack) {
    start_watcher({"--timeout", "4s"}, program_environment());
    sleep_for(milliseconds(2500));
    xdotool({"mousemove", "200", "200"});
    // 4 s from that move, not from the start.
    expect_no_show_for(milliseconds(3300));
    expect_show_within(k_show_slack);
}

TEST_F(IdleTest, XScreenSaverSuspendHoldsTheShowOffForAsLongAsItHolds) {
    // A suspend shows as the server's own screen saver not coming at its timeout,
    // which is to be no later than the watcher's.
    ASSERT_TRUE(run_helper({"xset", "s", "1"}, program_environment()).clean());
    Process& holder = start_holder("x11-suspend", program_environment());
    Watched& watcher = start_watcher({"--timeout", "2s"}, program_environment());
    // The 5 s without a show are more than twice the 2 s timeout, so a suspend that merely delayed
    // the show once would be caught.
    expect_no_show_for(milliseconds(5000));
    EXPECT_TRUE(wait_for_text(watcher.stderr_path, "suspended the X screen saver", milliseconds(0)));
    // The X server drops a client's suspend when its connection closes, so killing the holder is
    // enough to end it.
    holder.kill();
    // The suspend's end starts idle again: one full timeout more.
    const milliseconds waited = expect_show_within(milliseconds(2000) + k_show_slack);
    // A watcher that still counted from the last input would start the show at once here, as that
    // input is more than 5 s old.
    EXPECT_GE(waited, milliseconds(1500));
}

// The reset comes at about 2 s with no input sent. If it were missed, the show would come about 1
// s into the 2.3 s that must stay empty.
TEST_F(IdleTest, XResetScreenSaverStartsIdleAgain) {
    start_watcher({"--timeout", k_timeout_arg}, program_environment());
    sleep_for(milliseconds(2000));
    ASSERT_TRUE(run_helper({"xset", "s", "reset"}, program_environment()).clean());
    expect_no_show_for(k_timeout - milliseconds(700));
    expect_show_within(k_show_slack);
}

TEST_F(IdleTest, AnInhibitOverTheSessionBusHoldsTheShowOffUntilItsConnectionCloses) {
    Environment env = program_environment();
    start_bus(env);
    Watched& watcher = start_watcher({"--timeout", "2s"}, env);
    // The holder's call needs somebody serving the name, so it starts only once the watcher has
    // said that it does.
    ASSERT_TRUE(wait_for_text(watcher.stderr_path, "serving org.freedesktop.ScreenSaver", k_window_timeout));
    Process& holder = start_holder("dbus-inhibit", env);
    expect_no_show_for(milliseconds(4500));
    EXPECT_TRUE(wait_for_text(watcher.stderr_path, "inhibited by holder (playing a video)", milliseconds(0)));
    // Killed, it never says UnInhibit: its connection closing ends the inhibit, and
    // the show comes a full timeout after that.
    holder.kill();
    const milliseconds waited = expect_show_within(milliseconds(2000) + k_show_slack);
    EXPECT_GE(waited, milliseconds(1500));
    std::string active;
    // Asked while the show is up, so the answer has to be true.
    run_helper({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.ScreenSaver",
                "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.GetActive"},
               env, milliseconds(5000), &active);
    EXPECT_NE(active.find("true"), std::string::npos) << active;
}

TEST_F(IdleTest, UnInhibitEndsTheInhibitWhileItsCallerStays) {
    Environment env = program_environment();
    start_bus(env);
    Watched& watcher = start_watcher({"--timeout", "2s"}, env);
    ASSERT_TRUE(wait_for_text(watcher.stderr_path, "serving org.freedesktop.ScreenSaver", k_window_timeout));
    start_holder("dbus-uninhibit", env);
    expect_no_show_for(milliseconds(2500));
    ASSERT_TRUE(wait_for_text(watcher.stderr_path, "inhibit 1 ended", milliseconds(2000)));
    // UnInhibit came at 3 s: a full timeout after it, with the caller still there.
    expect_show_within(milliseconds(2000) + k_show_slack);
    // Shows that the call itself ended the inhibit, and not the holder's connection closing.
    EXPECT_EQ(count(watcher.stderr_path, "ended with the connection"), 0) << read_file(watcher.stderr_path);
}

TEST_F(IdleTest, NoShowOverTheDesktopsLockScreen) {
    Environment env = program_environment();
    start_bus(env);
    // The holder starts ahead of the watcher so that the bus name is already taken when the
    // watcher looks; the watcher's line about the name being the desktop's confirms it.
    start_holder("dbus-locked", env);
    Watched& watcher = start_watcher({"--timeout", "1s"}, env);
    expect_no_show_for(milliseconds(3000));
    EXPECT_TRUE(
        wait_for_text(watcher.stderr_path, "org.freedesktop.ScreenSaver is the desktop's", milliseconds(0)));
    EXPECT_TRUE(wait_for_text(watcher.stderr_path, "lock is active", milliseconds(0)));
}

TEST_F(IdleTest, ASecondWatcherOnTheSameDisplaySaysSoAndEnds) {
    Watched& first = start_watcher({"--timeout", "2s"}, program_environment());
    // The first has to be watching before the second starts, or either of them could be the one
    // that gives way.
    ASSERT_TRUE(wait_for_text(first.stderr_path, "idle from", k_window_timeout));
    Watched& second = start_watcher({"--timeout", "2s"}, program_environment());
    const auto status = second.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "the second watcher still runs";
    EXPECT_TRUE(status->clean()) << *status;
    EXPECT_EQ(count(second.stderr_path, "another dizirar8-idle watches the X display"), 1)
        << read_file(second.stderr_path);
    expect_show_within(k_show_slack);
    EXPECT_TRUE(first.process.running());
}

TEST_F(IdleTest, SigtermEndsTheWatcherAndItsShowBySigterm) {
    Watched& watcher = start_watcher({"--timeout", "1s"}, program_environment());
    expect_show_within(k_show_slack);
    // The show's process is looked up while the watcher lives: once its parent has died it is no
    // longer a descendant of that pid.
    const auto shows = descendants(watcher.process.pid(), "dizirar8");
    ASSERT_EQ(shows.size(), 1U);
    watcher.process.send_signal(SIGTERM);
    const auto status = watcher.process.wait_for_exit(milliseconds(1000));
    ASSERT_TRUE(status) << "the watcher still ran 1 s after SIGTERM";
    // The watcher has to die of the signal itself, so that its parent sees a SIGTERM death; an
    // exit with some status would fail here.
    EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << *status;
    EXPECT_TRUE(ended(shows[0]));
    EXPECT_TRUE(m_x->wait_until_gone(k_title, milliseconds(1000)));
}

// A show that fails, or crashes, is said once and tried again only at the next idle.
struct StandInCase {
    const char* name;
    // Shell commands run in place of the show.
    const char* script;
    const char* said;
    int said_times;  // over two tries
};

class FailingShowTest : public IdleTest, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(FailingShowTest, IsSaidOnceAndTriedAgainOnlyAtTheNextIdle) {
    std::string starts;
    const std::string binary = watcher_beside_stand_in(GetParam().script, starts);
    Watched& watcher = start_watcher({"--timeout", "1s"}, program_environment(), binary);
    ASSERT_TRUE(wait_for_text(starts, "started", k_show_slack));
    // More than two timeouts of 1 s pass without input, so a retry on a timer would add a second
    // line.
    sleep_for(milliseconds(2500));
    EXPECT_EQ(count(starts, "started"), 1);
    xdotool({"mousemove", "300", "300"});
    // The mouse move ends the idle time, and the timeout after it brings the second try.
    ASSERT_TRUE(wait_for_text(starts, "started\nstarted", k_show_slack));
    sleep_for(milliseconds(1500));
    EXPECT_EQ(count(starts, "started"), 2);
    EXPECT_TRUE(watcher.process.running());
    EXPECT_EQ(count(watcher.stderr_path, GetParam().said), GetParam().said_times)
        << read_file(watcher.stderr_path);
}

// The same exit status at both tries is reported once, while a crash is reported at each, hence 1
// and 2. In the crash case the shell sends signal 11 to itself.
INSTANTIATE_TEST_SUITE_P(
    Idle, FailingShowTest,
    ::testing::Values(StandInCase{"FailsToStart", "echo 'dizirar8: cannot open the display' >&2; exit 1",
                                  "the show ended with status 1; it is tried again at the next idle", 1},
                      StandInCase{"Crashes", "kill -SEGV $$", "the show was killed by signal 11", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleTest, TheDisplayGoingAwayEndsTheWatcherWithOneLine) {
    Watched& watcher = start_watcher({"--timeout", "1h"}, program_environment());
    ASSERT_TRUE(wait_for_text(watcher.stderr_path, "idle from", k_window_timeout));
    // The test's own connection closes first, since Xlib by default exits a process whose server
    // has vanished.
    m_x.reset();
    m_server->process().kill();
    const auto status = watcher.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    EXPECT_EQ(count(watcher.stderr_path, "lost the X display"), 1) << read_file(watcher.stderr_path);
}

TEST_F(IdleTest, TheSessionBusGoingAwayEndsTheWatcherWithOneLine) {
    Environment env = program_environment();
    start_bus(env);
    Watched& watcher = start_watcher({"--timeout", "1h"}, env);
    ASSERT_TRUE(wait_for_text(watcher.stderr_path, "serving org.freedesktop.ScreenSaver", k_window_timeout));
    // Relies on the bus being the last helper added; one added after it would be killed in its
    // place.
    m_helpers.back()->kill();
    const auto status = watcher.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    EXPECT_EQ(count(watcher.stderr_path, "lost the session bus"), 1) << read_file(watcher.stderr_path);
}

TEST(IdleCommandLine, BadTimeoutsGetTheUsageLineAndStatus2) {
    // Zero, an unknown unit, a unit without a number, a negative, a second number without a unit,
    // and a value too large: 99999999 h is 359,999,996,400 s.
    for (const char* bad : {"0", "10x", "m", "-5s", "1m30", "99999999h"}) {
        std::string said;
        const ExitStatus status =
            run_helper({"sh", "-c", std::string(IDLE_BINARY) + " --timeout '" + bad + "' 2>&1"},
                       clean_environment(), milliseconds(5000), &said);
        EXPECT_TRUE(status.exited && status.code == 2) << bad << ": " << status;
        EXPECT_NE(said.find("usage: dizirar8-idle"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(IdleCommandLine, EnableWritesTheAutostartEntryAndDisableTakesItAway) {
    TempDir dir("dizirar8-idle-autostart");
    Environment env = clean_environment();
    env["HOME"] = dir.path();
    env.erase("XDG_CONFIG_HOME");
    // Points at a directory that does not exist yet, so an entry installed on the machine cannot
    // change what the first --disable does.
    env["XDG_CONFIG_DIRS"] = dir.path() + "/system";
    const std::string entry = dir.path() + "/.config/autostart/dizirar8-idle.desktop";

    ASSERT_TRUE(run_helper({IDLE_BINARY, "--enable", "--timeout", "90s"}, env).clean());
    const std::string text = read_file(entry);
    // The newlines on both sides make this a match of the whole line, with the timeout kept as it
    // was typed.
    EXPECT_NE(text.find("\nExec=" + std::string(IDLE_BINARY) + " --timeout 90s\n"), std::string::npos)
        << text;
    EXPECT_TRUE(run_helper({"desktop-file-validate", entry}, env).clean()) << text;
    ASSERT_TRUE(run_helper({IDLE_BINARY, "--disable"}, env).clean());
    EXPECT_EQ(access(entry.c_str(), F_OK), -1) << "the entry is still there";

    // An entry for every user of the same name is hidden for this one.
    ASSERT_EQ(mkdir((dir.path() + "/system").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir.path() + "/system/autostart").c_str(), 0700), 0);
    { std::ofstream(dir.path() + "/system/autostart/dizirar8-idle.desktop") << "[Desktop Entry]\n"; }
    ASSERT_TRUE(run_helper({IDLE_BINARY, "--disable"}, env).clean());
    // Deleting the user's file would not be enough now, as the system entry would apply again. A
    // file of the same name in the user's directory takes precedence, so --disable has to write
    // one with Hidden=true.
    EXPECT_NE(read_file(entry).find("\nHidden=true\n"), std::string::npos) << read_file(entry);
    EXPECT_TRUE(run_helper({"desktop-file-validate", entry}, env).clean()) << read_file(entry);
}

}  // namespace
}  // namespace e2e
