// The show under a locker's host that offers a seat after all: the host reads the
// input, so the show binds no seat (and so sets no cursor), and it takes no instance lock:
// a second copy on the same display runs and draws beside the first, as hosts that run
// one copy per output need.
#include <signal.h>

#include <algorithm>

#include "wayland_host/host_fixture.h"

namespace e2e {
namespace {

class SeatedHostTest : public HostedShowTest {
protected:
    std::vector<std::string> display_args() const override { return {"--output", "1280x1024", "--seat"}; }
};

TEST_F(SeatedHostTest, TwoCopiesDrawAndNeitherTakesTheSeat) {
    Process& first = start_show();
    wait_for_drawn_layer("o1");
    Process second(std::vector<std::string>{DIZIRAR8_BINARY}, m_display->client_environment(),
                   Redirect{"", m_dir->path() + "/second.err"});
    // The second copy's own layer on the output, drawn.
    const auto layers_drawn = [&] {
        std::vector<std::string> layers;
        for (const HostLine& l : m_display->lines()) {
            if (l.what == "layer" && l.field("output") == "o1") layers.push_back(l.subject());
        }
        return std::count_if(layers.begin(), layers.end(), [&](const std::string& s) {
            const std::vector<HostLine> lines = m_display->lines();
            return std::any_of(lines.begin(), lines.end(), [&](const HostLine& l) {
                return l.what == "commit" && l.subject() == s && l.field("buffer").starts_with("b");
            });
        });
    };
    const auto deadline = Clock::now() + k_host_timeout;
    while (layers_drawn() < 2) {
        ASSERT_TRUE(second.running())
            << "the second copy ended: " << read_file(m_dir->path() + "/second.err");
        ASSERT_LT(Clock::now(), deadline) << "the second copy drew no layer";
        sleep_for(milliseconds(50));
    }
    sleep_for(milliseconds(500));
    EXPECT_TRUE(first.running() && second.running());
    for (const HostLine& l : m_display->lines()) {
        EXPECT_FALSE(l.what == "bind" && l.subject() == "wl_seat") << l.text;
    }
    second.send_signal(SIGTERM);
    EXPECT_TRUE(second.wait_for_exit(milliseconds(5000)));
    EXPECT_EQ(show_errors(), "");
}

}  // namespace
}  // namespace e2e
