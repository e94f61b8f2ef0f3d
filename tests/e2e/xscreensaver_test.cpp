// dizirar8 under the real XScreenSaver daemon, with a ~/.xscreensaver that lists
// `dizirar8 --root`: activated, the show is drawn in the daemon's window with no window
// of its own, and is still drawing past the 27 s after which the daemon raises its
// window again; deactivated, it is gone within a second and the daemon's log tells of
// no crash; with two X screens, one copy draws on each.
//
// XScreenSaver runs its programs only as an ordinary user: run as root (as CI does), the
// test runs the daemon as the user dizirar8-test, which it makes when there is none.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework_fixture.h"

namespace e2e {
namespace {

constexpr const char* k_user = "dizirar8-test";

// The ids of the user the daemon runs as: `k_user` when we are root, made if need be
// (parallel tests may race to make it, so a failed attempt is checked and retried).
std::pair<uid_t, gid_t> daemon_user() {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const auto deadline = Clock::now() + milliseconds(10000);
    for (;;) {
        if (const passwd* user = ::getpwnam(k_user)) return {user->pw_uid, user->pw_gid};
        if (Clock::now() >= deadline) throw std::runtime_error(std::string("cannot make the user ") + k_user);
        run_helper({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                    "--shell", "/usr/sbin/nologin", k_user},
                   clean_environment());
        sleep_for(milliseconds(100));
    }
}

class XScreenSaverTest : public FrameworkTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure()) return;
        const auto [uid, gid] = daemon_user();
        // The daemon's own folder: its home with the settings, and the program it runs.
        m_user_dir = std::make_unique<TempDir>("dizirar8-xscreensaver");
        const std::string home = m_user_dir->path() + "/home", bin = m_user_dir->path() + "/bin";
        std::filesystem::create_directory(home);
        std::filesystem::create_directory(bin);
        copy_program(bin);
        std::ofstream(home + "/.xscreensaver") << "mode: one\n"
                                                  "selected: 0\n"
                                                  "timeout: 0:30:00\n"
                                                  "cycle: 0:00:00\n"
                                                  "lock: False\n"
                                                  "fade: False\n"
                                                  "unfade: False\n"
                                                  "splash: False\n"
                                                  "dpmsEnabled: False\n"
                                                  "grabDesktopImages: False\n"
                                                  "programs: dizirar8 --root \\n\n";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user_dir->path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
        ASSERT_EQ(::chown(m_user_dir->path().c_str(), uid, gid), 0);

        const passwd* user = ::getpwuid(uid);
        const std::string name = user != nullptr ? user->pw_name : k_user;
        const Environment env{{"DISPLAY", m_server->display_name()},
                              {"HOME", home},
                              {"PATH", bin + ":/usr/bin:/bin"},
                              {"USER", name},
                              {"LOGNAME", name},
                              {"LANG", "C.UTF-8"}};
        std::vector<std::string> argv;
        if (::geteuid() == 0) {
            argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                    "--clear-groups"};
        }
        argv.insert(argv.end(), {"xscreensaver", "-no-splash", "-verbose"});
        m_daemon = &start_helper(argv, env);
        m_log = m_dir->path() + "/" + argv[0] + ".err";

        // The daemon answers once it is up.
        const auto deadline = Clock::now() + k_window_timeout;
        while (!run_helper({"xscreensaver-command", "-time"}, program_environment()).clean()) {
            ASSERT_LT(Clock::now(), deadline) << "xscreensaver did not come up:\n" << read_file(m_log);
            sleep_for(milliseconds(100));
        }
    }

    void command(const std::string& verb) {
        const ExitStatus status = run_helper({"xscreensaver-command", verb}, program_environment());
        ASSERT_TRUE(status.clean()) << "xscreensaver-command " << verb << " ended with " << status;
    }

    // Lines of the daemon's log about dizirar8 with any of `words`.
    std::vector<std::string> log_lines(std::initializer_list<const char*> words) {
        std::istringstream log(read_file(m_log));
        std::vector<std::string> found;
        for (std::string line; std::getline(log, line);) {
            if (line.find("dizirar8") == std::string::npos) continue;
            for (const char* word : words) {
                if (line.find(word) != std::string::npos) {
                    found.push_back(line);
                    break;
                }
            }
        }
        return found;
    }
    // Nothing in the daemon's log of a copy that crashed or ended otherwise than by
    // the daemon's SIGTERM: one that exits, even with status 0, after the daemon killed it
    // is "exited abnormally" there.
    void expect_no_crash() {
        std::vector<std::string> crashed;
        for (const std::string& line : log_lines({"crash", "abnormal", "unexpected", "died"})) {
            crashed.push_back(line);
        }
        EXPECT_TRUE(crashed.empty()) << crashed.size()
                                     << " lines of the daemon's log, the first: " << crashed.front();
    }
    // How many times the daemon started dizirar8.
    std::size_t starts() { return log_lines({"forked"}).size(); }

    std::unique_ptr<TempDir> m_user_dir;
    std::string m_log;
    Process* m_daemon = nullptr;
};

TEST_F(XScreenSaverTest, ShowRunsInTheDaemonsWindowPastItsReRaiseAndEndsWithIt) {
    command("-activate");
    const auto blanked = Clock::now();
    const pid_t program = wait_for_programs(*m_daemon, 1).front();

    // The window it draws in is the daemon's: named in the variable, covering the screen.
    const std::string handed = environment_of(program, "XSCREENSAVER_WINDOW");
    ASSERT_FALSE(handed.empty());
    const auto geometry = m_x->geometry(std::stoul(handed, nullptr, 16));
    ASSERT_TRUE(geometry) << "no window " << handed;
    EXPECT_EQ(*geometry, (Geometry{0, 0, k_screen_width, k_screen_height, true}));
    expect_vines(*m_x, "xscreensaver_blanked");
    EXPECT_TRUE(m_x->windows_named(k_title).empty()) << "dizirar8 made a window of its own";

    sleep_for(std::chrono::duration_cast<milliseconds>(blanked + milliseconds(31000) - Clock::now()));
    EXPECT_EQ(descendants(m_daemon->pid(), "dizirar8"), std::vector<pid_t>{program})
        << "the daemon started the program again";
    expect_vines(*m_x, "xscreensaver_after_31s");
    expect_still_drawing(*m_x);

    command("-deactivate");
    // On a busy machine the daemon itself may take a while to act on the command (its own
    // programs wait as long); the show must be gone within 1 s of its unblanking.
    const auto window = std::stoul(handed, nullptr, 16);
    const auto acting_by = Clock::now() + milliseconds(10000);
    while (Clock::now() < acting_by) {
        const auto now = m_x->geometry(window);
        if (!now || !now->viewable) break;
        sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(wait_for_end(program, milliseconds(1000))) << "still running 1 s after the daemon unblanked";
    expect_no_crash();
    EXPECT_EQ(starts(), 1u);
}

class XScreenSaverTwoScreensTest : public XScreenSaverTest {
protected:
    std::vector<std::string> server_arguments() const override { return {"-screen", "1", "1024x768x24"}; }
};

TEST_F(XScreenSaverTwoScreensTest, OneCopyDrawsOnEachScreen) {
    XConnection second(m_server->display_name() + ".1");
    command("-activate");
    const std::vector<pid_t> programs = wait_for_programs(*m_daemon, 2);
    ASSERT_EQ(programs.size(), 2u);
    expect_vines(*m_x, "xscreensaver_screen0");
    expect_vines(second, "xscreensaver_screen1");
    expect_still_drawing(second);

    command("-deactivate");
    for (const pid_t program : programs) EXPECT_TRUE(wait_for_end(program, milliseconds(1000))) << program;
    expect_no_crash();
    EXPECT_EQ(starts(), 2u);
}

}  // namespace
}  // namespace e2e
