// dizirar8-idle on headless sway 1.7, whose only idle protocol is org_kde_kwin_idle:
// the show after the timeout, wtype's keys pushing it back and ending it, and a
// client holding zwp_idle_inhibitor_v1 on a visible surface holding it off.
#include "idle/idle_helpers.h"
#include "wayland/wayland_fixture.h"

namespace e2e {
namespace {

class SwayIdleTest : public WaylandShowTest {
protected:
    void TearDown() override {
        if (HasFailure() && m_watcher) std::cerr << "dizirar8-idle said:\n" << read_file(errors());
        m_watcher.reset();
        m_window.reset();
        WaylandShowTest::TearDown();
    }
    void start_watcher(const std::string& timeout) {
        m_watcher = std::make_unique<Process>(
            as_session_user({IDLE_BINARY, "--verbose", "--timeout", timeout}),
            watcher_environment(program_environment(), false), Redirect{"", errors()});
    }
    std::string errors() const { return m_dir->path() + "/idle.err"; }
    bool has_show() { return show_layers().live > 0; }
    // No layer of the show for all of `duration`.
    void expect_no_show_for(milliseconds duration) {
        const auto deadline = Clock::now() + duration;
        while (Clock::now() < deadline) {
            ASSERT_FALSE(has_show()) << "a show started";
            sleep_for(milliseconds(100));
        }
    }
    // How long the show's layer took to come; fails at `timeout`.
    milliseconds expect_show_within(milliseconds timeout) {
        const auto start = Clock::now();
        while (!has_show()) {
            if (Clock::now() - start > timeout) {
                ADD_FAILURE() << "no show within " << timeout.count() << " ms";
                break;
            }
            sleep_for(milliseconds(50));
        }
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }

    std::unique_ptr<Process> m_watcher, m_window;
};

TEST_F(SwayIdleTest, TheShowComesAfterTheTimeoutAndAKeyEndsIt) {
    start_watcher("2s");
    ASSERT_TRUE(wait_for_text(errors(), "idle from org_kde_kwin_idle", k_show_timeout));
    expect_no_show_for(milliseconds(1300));
    expect_show_within(k_show_timeout);
    sleep_for(milliseconds(500));
    wtype({"a"});
    ASSERT_TRUE(wait_for_text(errors(), "the show ended", k_end_timeout));
    // The key was input: a new full timeout before the next show.
    expect_no_show_for(milliseconds(1300));
    expect_show_within(k_show_timeout);
}

TEST_F(SwayIdleTest, AKeyBeforeTheTimeoutPushesTheShowBack) {
    start_watcher("4s");
    ASSERT_TRUE(wait_for_text(errors(), "idle from org_kde_kwin_idle", k_show_timeout));
    const auto start = Clock::now();
    wtype({"a"}, 2000);
    // 4 s from the key, which came 2 s after the start.
    expect_no_show_for(milliseconds(5200) - std::chrono::duration_cast<milliseconds>(Clock::now() - start));
    expect_show_within(k_show_timeout);
}

TEST_F(SwayIdleTest, AnIdleInhibitorOnAVisibleSurfaceHoldsTheShowOff) {
    const std::string said = m_dir->path() + "/window.out";
    m_window =
        std::make_unique<Process>(as_session_user({E2E_FULLSCREEN_CLIENT, "--inhibit-idle"}),
                                  program_environment(), Redirect{said, m_dir->path() + "/window.err"});
    ASSERT_TRUE(wait_for_text(said, "inhibiting", k_show_timeout))
        << read_file(m_dir->path() + "/window.err");
    start_watcher("2s");
    ASSERT_TRUE(wait_for_text(errors(), "idle from org_kde_kwin_idle", k_show_timeout));
    expect_no_show_for(milliseconds(4500));
    m_window.reset();
    const milliseconds waited = expect_show_within(k_show_timeout);
    EXPECT_GE(waited, milliseconds(1500));
}

}  // namespace
}  // namespace e2e
