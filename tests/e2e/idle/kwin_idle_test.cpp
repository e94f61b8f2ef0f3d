// dizirar8-idle on KWin 5.27 (kwin_wayland --virtual, on a private session bus), where
// it can run: ext_idle_notifier_v1, and KWin's fake input pushing the show back. KWin
// runs from a copy named kwin_wayland without the file capability the installed one
// has, which a process run by root cannot keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "idle/idle_helpers.h"

namespace e2e {
namespace {

constexpr milliseconds k_kwin_timeout{30000};

class KwinIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string installed;
        if (!run_helper({"sh", "-c", "command -v kwin_wayland"}, clean_environment(), milliseconds(5000),
                        &installed)
                 .clean()) {
            GTEST_SKIP() << "kwin_wayland is not installed";
        }
        installed.erase(installed.find_last_not_of('\n') + 1);
        m_dir = std::make_unique<TempDir>("dizirar8-kwin");
        const std::string kwin = m_dir->path() + "/kwin_wayland";
        std::filesystem::copy_file(installed, kwin);
        m_env = private_desktop_environment(m_dir->path());
        m_env["QT_QPA_PLATFORM"] = "offscreen";
        m_env["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1";
        m_bus = start_private_bus(m_dir->path(), m_env);
        m_kwin = std::make_unique<Process>(
            std::vector<std::string>{kwin, "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                                     "--socket", "wayland-kwin", "--width", "1280", "--height", "720"},
            m_env, Redirect{"", m_dir->path() + "/kwin.err"});
        m_env["WAYLAND_DISPLAY"] = "wayland-kwin";
        // Listening once its socket is there; a client's first roundtrip waits for the rest.
        const auto deadline = Clock::now() + k_kwin_timeout;
        while (!std::filesystem::exists(m_env["XDG_RUNTIME_DIR"] + "/wayland-kwin")) {
            if (!m_kwin->running() || Clock::now() > deadline) {
                GTEST_SKIP() << "KWin cannot run here: " << read_file(m_dir->path() + "/kwin.err");
            }
            sleep_for(milliseconds(100));
        }
    }
    void TearDown() override {
        if (HasFailure() && m_watcher) std::cerr << "dizirar8-idle said:\n" << read_file(errors());
        m_watcher.reset();
        m_kwin.reset();
        m_bus.reset();
        m_dir.reset();
    }
    void key() {
        std::string said;
        const ExitStatus status = run_helper({IDLE_KWIN_KEY_BINARY}, m_env, milliseconds(10000), &said);
        ASSERT_TRUE(status.clean() && said.find("typed") != std::string::npos) << status << ": " << said;
    }
    std::string errors() const { return m_dir->path() + "/idle.err"; }

    std::unique_ptr<TempDir> m_dir;
    Environment m_env;
    std::unique_ptr<Process> m_bus, m_kwin, m_watcher;
};

TEST_F(KwinIdleTest, TheShowComesAfterTheTimeoutThatAKeyPushesBack) {
    m_watcher = std::make_unique<Process>(
        std::vector<std::string>{IDLE_BINARY, "--verbose", "--timeout", "4s"}, m_env, Redirect{"", errors()});
    ASSERT_TRUE(wait_for_text(errors(), "idle from ext_idle_notifier_v1", milliseconds(5000)));
    sleep_for(milliseconds(2000));
    const auto before_key = Clock::now();
    key();
    // 4 s from that key, counted from before it: its round trip may take long.
    sleep_for(std::chrono::duration_cast<milliseconds>(before_key + milliseconds(3300) - Clock::now()));
    EXPECT_EQ(count(errors(), "the show starts"), 0) << read_file(errors());
    EXPECT_TRUE(wait_for_text(errors(), "the show starts", milliseconds(5000)));
}

}  // namespace
}  // namespace e2e
