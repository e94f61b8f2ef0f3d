// dizirar8-idle on the tests' own Wayland display offering ext_idle_notifier_v1: the
// notification it asks for, the show at the display's idled and not before, a key
// ending the show and the next show only at the next idled, and an inhibit over the
// session bus holding it off there too.
#include <iostream>

#include "idle/idle_helpers.h"
#include "wayland_host/host_fixture.h"

namespace e2e {
namespace {

class HostIdleTest : public HostedShowTest {
protected:
    std::vector<std::string> display_args() const override {
        return {"--output", "1280x1024", "--xdg-shell", "--keyboard", "--idle-notifier"};
    }
    void TearDown() override {
        if (HasFailure() && m_watcher) std::cerr << "dizirar8-idle said:\n" << read_file(errors());
        m_watcher.reset();
        m_holder.reset();
        m_bus.reset();
        HostedShowTest::TearDown();
    }
    void start_watcher(const std::string& timeout, const Environment& env) {
        m_watcher = std::make_unique<Process>(
            std::vector<std::string>{IDLE_BINARY, "--verbose", "--timeout", timeout},
            watcher_environment(env, m_bus != nullptr), Redirect{"", errors()});
    }
    std::string errors() const { return m_dir->path() + "/idle.err"; }
    // The number of layer surfaces the show has made so far.
    std::size_t layers_made() const {
        std::size_t n = 0;
        for (const HostLine& line : m_display->lines()) n += line.what == "layer";
        return n;
    }
    // The first line after index `from` that is `what`.
    HostLine next(const std::string& what, std::size_t from, milliseconds timeout = k_host_timeout) {
        return m_display->wait_for(
            what, [&](const HostLine& l) { return l.what == what; }, timeout, from);
    }

    std::unique_ptr<Process> m_bus, m_holder, m_watcher;
};

TEST_F(HostIdleTest, TheShowComesAtEachIdledAfterTheUserCameBack) {
    start_watcher("2s", m_display->client_environment());
    const HostLine asked = next("idle-notification", 0);
    EXPECT_EQ(asked.field("timeout"), "2000") << asked.text;
    const HostLine idled = next("idled", 0);
    EXPECT_GE(idled.ms - asked.ms, 1900);
    const std::string layer = wait_for_drawn_layer("o1");
    EXPECT_TRUE(wait_for_text(errors(), "idle from ext_idle_notifier_v1", milliseconds(0)));
    for (const HostLine& line : m_display->lines()) {
        if (line.what == "layer") {
            EXPECT_GT(line.ms, idled.ms) << "a show before the display said idle";
        }
    }

    const std::size_t after_key = m_display->lines().size();
    m_display->control("key " + layer);
    ASSERT_TRUE(wait_for_text(errors(), "the show ended", k_host_timeout));
    // The key was input: the display said resumed, and the next show is at its next idled.
    next("resumed", after_key);
    const HostLine again = next("idled", after_key, milliseconds(2000) + k_host_timeout);
    const HostLine second = next("layer", after_key);
    EXPECT_GT(second.ms, again.ms) << "a show before the next idled";
}

TEST_F(HostIdleTest, InputBeforeTheIdledKeepsTheShowAway) {
    start_watcher("3s", m_display->client_environment());
    next("idle-notification", 0);
    sleep_for(milliseconds(1500));
    m_display->control("input");
    sleep_for(milliseconds(2000));
    EXPECT_EQ(layers_made(), 0U) << "a show though the input was 2 s ago";
    next("idled", 0);
    wait_for_drawn_layer("o1");
}

TEST_F(HostIdleTest, AnInhibitOverTheSessionBusHoldsTheShowOff) {
    Environment env = m_display->client_environment();
    m_bus = start_private_bus(m_dir->path(), env);
    start_watcher("2s", env);
    ASSERT_TRUE(wait_for_text(errors(), "serving org.freedesktop.ScreenSaver", k_host_timeout));
    m_holder = start_holder(m_dir->path(), "dbus-inhibit", env);
    m_display->control("idle");
    ASSERT_TRUE(wait_for_text(errors(), "idle, no show: inhibited by holder", k_host_timeout));
    sleep_for(milliseconds(2500));
    EXPECT_EQ(layers_made(), 0U);
    const std::size_t released = m_display->lines().size();
    m_holder.reset();
    // A full timeout after the inhibit ended, with no input in between.
    const auto start = Clock::now();
    next("layer", released, milliseconds(2000) + k_host_timeout);
    EXPECT_GE(Clock::now() - start, milliseconds(1500));
}

TEST_F(HostIdleTest, TheDisplayGoingAwayEndsTheWatcherWithOneLine) {
    start_watcher("1h", m_display->client_environment());
    next("idle-notification", 0);
    m_display->control("quit");
    const auto status = m_watcher->wait_for_exit(milliseconds(5000));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << *status;
    EXPECT_EQ(count(errors(), "lost the Wayland display"), 1) << read_file(errors());
}

}  // namespace
}  // namespace e2e
