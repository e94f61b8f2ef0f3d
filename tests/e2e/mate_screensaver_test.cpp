// dizirar8 as a theme of the real mate-screensaver, on a session bus of its own: with
// the theme selected and the saver activated, the show is drawn in the saver's window,
// with no window of its own, and the saver stays active (it ended itself within a second
// while the show covered its window); deactivated, the show ends.
//
// mate-screensaver runs only programs from its own folders (libexec/xscreensaver among
// them), so it runs in a mount namespace where that folder is the test's; without
// namespaces (no root, no user namespaces) the test is skipped.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "framework_fixture.h"

namespace e2e {
namespace {

// The theme entry as installed, with the program where the package puts it.
std::string theme_entry() {
    return std::regex_replace(read_file(DIZIRAR8_THEME_TEMPLATE), std::regex("@saver@"),
                              "/usr/libexec/xscreensaver/dizirar8");
}

class MateScreensaverTest : public FrameworkTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure()) return;
        m_unshare = ::geteuid() == 0
                        ? std::vector<std::string>{"unshare", "--mount", "--propagation", "private"}
                        : std::vector<std::string>{"unshare", "--user", "--map-root-user", "--mount"};
        std::vector<std::string> probe = m_unshare;
        probe.push_back("true");
        if (!run_helper(probe, clean_environment()).clean()) {
            GTEST_SKIP() << "no mount namespace for mate-screensaver's program folder";
        }

        const std::string root = m_dir->path();
        const std::string programs = root + "/libexec", themes = root + "/data/applications/screensavers",
                          settings = root + "/home/.config/glib-2.0/settings";
        for (const auto& dir : {programs, themes, settings}) std::filesystem::create_directories(dir);
        copy_program(programs);
        std::ofstream(themes + "/dizirar8.desktop") << theme_entry();
        // The theme id is the entry's path under applications/, with a dash for the slash.
        std::ofstream(settings + "/keyfile") << "[org/mate/screensaver]\n"
                                                "mode='single'\n"
                                                "themes=['screensavers-dizirar8']\n"
                                                "lock-enabled=false\n"
                                                "idle-activation-enabled=false\n";

        const Environment env{
            {"DISPLAY", m_server->display_name()},       {"HOME", root + "/home"},
            {"XDG_CONFIG_HOME", root + "/home/.config"}, {"XDG_DATA_DIRS", root + "/data:/usr/share"},
            {"XDG_RUNTIME_DIR", m_runtime_dir},          {"GSETTINGS_BACKEND", "keyfile"},
            {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},   {"LANG", "C.UTF-8"}};
        const std::string bus_file = root + "/bus";
        std::vector<std::string> argv = m_unshare;
        argv.insert(argv.end(), {"--", MATE_SESSION_SCRIPT, programs, bus_file});
        m_session = &start_helper(argv, env);

        const auto deadline = Clock::now() + k_window_timeout;
        while (true) {
            std::string bus = read_file(bus_file);
            if (!bus.empty() && bus.back() == '\n') {
                bus.pop_back();
                m_bus = clean_environment();
                m_bus["DBUS_SESSION_BUS_ADDRESS"] = bus;
                if (run_helper({"mate-screensaver-command", "--query"}, m_bus).clean()) break;
            }
            ASSERT_LT(Clock::now(), deadline) << "mate-screensaver did not come up:\n"
                                              << read_file(m_dir->path() + "/unshare.err");
            sleep_for(milliseconds(100));
        }
    }

    std::string saver(const std::string& option) {
        std::string output;
        const ExitStatus status =
            run_helper({"mate-screensaver-command", option}, m_bus, milliseconds(10000), &output);
        EXPECT_TRUE(status.clean()) << "mate-screensaver-command " << option << " ended with " << status;
        return output;
    }

    std::vector<std::string> m_unshare;
    Process* m_session = nullptr;
    Environment m_bus;
};

TEST_F(MateScreensaverTest, ThemeDrawsInTheSaversWindowAndTheSaverStaysActive) {
    saver("--activate");
    const pid_t program = wait_for_programs(*m_session, 1).front();
    EXPECT_FALSE(environment_of(program, "XSCREENSAVER_WINDOW").empty());
    expect_vines(*m_x, "mate_active");
    EXPECT_TRUE(m_x->windows_named(k_title).empty()) << "dizirar8 made a window of its own";

    sleep_for(milliseconds(5000));
    EXPECT_NE(saver("--query").find("is active"), std::string::npos) << "the saver ended itself";
    EXPECT_EQ(descendants(m_session->pid(), "dizirar8"), std::vector<pid_t>{program});
    expect_still_drawing(*m_x);

    saver("--deactivate");
    EXPECT_TRUE(wait_for_end(program, milliseconds(1000))) << "still running 1 s after the deactivation";
}

}  // namespace
}  // namespace e2e
