// dizirar8-idle on GNOME's idle monitor: mutter 43 headless on a private session bus,
// input through its RemoteDesktop interface. The show after the timeout, a key before
// it pushing it back, and the key after it seen as the user coming back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>

#include "idle/idle_helpers.h"

namespace e2e {
namespace {

constexpr milliseconds k_mutter_timeout{30000};

class MutterIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!run_helper({"sh", "-c", "command -v mutter"}, clean_environment()).clean()) {
            GTEST_SKIP() << "mutter is not installed";
        }
        m_dir = std::make_unique<TempDir>("dizirar8-mutter");
        m_env = private_desktop_environment(m_dir->path());
        m_bus = start_private_bus(m_dir->path(), m_env);
        m_mutter = std::make_unique<Process>(
            std::vector<std::string>{"mutter", "--headless", "--virtual-monitor", "1280x720", "--wayland",
                                     "--no-x11", "--wayland-display=wayland-mutter"},
            m_env, Redirect{"", m_dir->path() + "/mutter.err"});
        const auto deadline = Clock::now() + k_mutter_timeout;
        for (std::string owned; owned.find("true") == std::string::npos; sleep_for(milliseconds(100))) {
            ASSERT_TRUE(m_mutter->running()) << "mutter ended: " << read_file(m_dir->path() + "/mutter.err");
            ASSERT_LT(Clock::now(), deadline) << "mutter's idle monitor never came";
            run_helper({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:org.gnome.Mutter.IdleMonitor"},
                       m_env, milliseconds(5000), &owned);
        }
        m_env["WAYLAND_DISPLAY"] = "wayland-mutter";
    }
    void TearDown() override {
        if (HasFailure() && m_watcher) std::cerr << "dizirar8-idle said:\n" << read_file(errors());
        m_watcher.reset();
        m_mutter.reset();
        m_bus.reset();
        m_dir.reset();
    }
    // A key through mutter's RemoteDesktop, to its end.
    void key() {
        std::string said;
        const ExitStatus status =
            run_helper({IDLE_HOLDER_BINARY, "mutter-key"}, m_env, milliseconds(10000), &said);
        ASSERT_TRUE(status.clean() && said.find("typed") != std::string::npos) << status << ": " << said;
    }
    void start_watcher(const std::string& timeout) {
        m_watcher = std::make_unique<Process>(
            std::vector<std::string>{IDLE_BINARY, "--verbose", "--timeout", timeout}, m_env,
            Redirect{"", errors()});
    }
    std::string errors() const { return m_dir->path() + "/idle.err"; }
    // No show until `until`, a time counted from before the key that started the idle
    // time again, since the key's own round trips may take long on a busy machine.
    void expect_no_show_until(Clock::time_point until) {
        if (until > Clock::now()) sleep_for(std::chrono::duration_cast<milliseconds>(until - Clock::now()));
        EXPECT_EQ(count(errors(), "the show starts"), 0) << read_file(errors());
    }

    std::unique_ptr<TempDir> m_dir;
    Environment m_env;
    std::unique_ptr<Process> m_bus, m_mutter, m_watcher;
};

TEST_F(MutterIdleTest, TheShowComesAfterTheTimeoutAndTheNextKeyIsTheUserBack) {
    const auto before_key = Clock::now();
    key();
    start_watcher("3s");
    ASSERT_TRUE(wait_for_text(errors(), "idle from org.gnome.Mutter.IdleMonitor", milliseconds(5000)));
    expect_no_show_until(before_key + milliseconds(2300));
    ASSERT_TRUE(wait_for_text(errors(), "the show starts", milliseconds(5000)));
    key();
    EXPECT_TRUE(wait_for_text(errors(), "dizirar8-idle: input", milliseconds(5000)));
}

TEST_F(MutterIdleTest, AKeyBeforeTheTimeoutPushesTheShowBack) {
    key();
    start_watcher("4s");
    ASSERT_TRUE(wait_for_text(errors(), "idle from org.gnome.Mutter.IdleMonitor", milliseconds(5000)));
    sleep_for(milliseconds(2000));
    const auto before_key = Clock::now();
    key();
    // 4 s from that key.
    expect_no_show_until(before_key + milliseconds(3300));
    EXPECT_TRUE(wait_for_text(errors(), "the show starts", milliseconds(5000)));
}

}  // namespace
}  // namespace e2e
