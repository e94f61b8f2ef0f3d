// The show on a desktop without a layer shell (xdg-shell only, as some desktops and
// kiosk compositors offer): one full-screen toplevel per output, at the size the display
// configures, drawn; the display's close or a key ends it cleanly, its surfaces gone.
// Where both shells are offered, the show's surfaces are overlay layers instead.
#include <algorithm>

#include "wayland_host/host_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds k_end_timeout{5000};

class DesktopShowTest : public HostedShowTest {
protected:
    std::vector<std::string> display_args() const override {
        return {"--output",    "1920x1080",        "--output",  "1280x1024",
                "--xdg-shell", "--no-layer-shell", "--keyboard"};
    }
    bool logged(const std::function<bool(const HostLine&)>& match) const {
        const std::vector<HostLine> lines = m_display->lines();
        return std::any_of(lines.begin(), lines.end(), match);
    }
    // The first line that `what` logged about `surface`.
    std::optional<HostLine> first(const std::string& what, const std::string& surface) const {
        for (const HostLine& l : m_display->lines()) {
            if (l.what == what && l.subject() == surface) return l;
        }
        return std::nullopt;
    }
};

TEST_F(DesktopShowTest, DrawsAFullScreenToplevelOnEachOutput) {
    start_show();
    struct Expected {
        std::string output, size;
    };
    std::vector<std::string> surfaces;
    for (const Expected& e : {Expected{"o1", "1920x1080"}, Expected{"o2", "1280x1024"}}) {
        SCOPED_TRACE(e.output);
        const std::string s = wait_for_drawn_toplevel(e.output);
        surfaces.push_back(s);
        const auto configure = first("configure", s);
        ASSERT_TRUE(configure);
        EXPECT_EQ(configure->words.at(1), e.size) << configure->text;
        EXPECT_EQ(configure->words.at(2), "fullscreen") << configure->text;
        const auto ack = first("ack", s);
        ASSERT_TRUE(ack) << "the configure was never acknowledged";
        EXPECT_EQ(ack->field("serial"), configure->field("serial"));
        const HostLine drawn = commits(s, 0, 1e12).front();
        EXPECT_EQ(drawn.words.at(2), e.size) << drawn.text;
        EXPECT_GT(drawn.ms, ack->ms);
    }
    EXPECT_NE(surfaces[0], surfaces[1]);
    EXPECT_TRUE(logged([](const HostLine& l) { return l.what == "pong"; })) << "the ping was never answered";

    // The picture itself, not a flat fill: vines on the first output.
    const auto deadline = Clock::now() + k_host_timeout;
    Picture picture = dump(surfaces[0]);
    while (!shows_vines(picture, 100, 100)) {
        ASSERT_LT(Clock::now(), deadline)
            << "no vines on the first output: background " << picture.most_common() << ", "
            << picture.count(k_green) << " green pixels";
        sleep_for(milliseconds(200));
        picture = dump(surfaces[0]);
    }
    save_screenshot(picture, "host_toplevel_vines");
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
    EXPECT_TRUE(m_show->running());
}

struct EndCase {
    std::string name, control;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopEndTest : public DesktopShowTest, public ::testing::WithParamInterface<EndCase> {};

// The display closing the window (a desktop's close button or kill) ends the show as
// any key does: cleanly, saying nothing, its surfaces taken away.
TEST_P(DesktopEndTest, EndsTheShowCleanly) {
    Process& show = start_show();
    const std::string s1 = wait_for_drawn_toplevel("o1"), s2 = wait_for_drawn_toplevel("o2");
    sleep_for(milliseconds(300));
    ASSERT_TRUE(show.running());
    m_display->control(GetParam().control + " " + s1);
    const auto status = show.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after " << GetParam().control;
    EXPECT_TRUE(status->clean()) << "ended with " << *status;
    EXPECT_EQ(show_errors(), "");
    for (const std::string& s : {s1, s2}) {
        m_display->wait_for(
            s + " taken away", [&](const HostLine& l) { return l.what == "destroy" && l.subject() == s; },
            milliseconds(3000));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DesktopEndTest,
                         ::testing::Values(EndCase{"DisplayClosesTheWindow", "close"},
                                           EndCase{"KeyPressed", "key"}),
                         [](const auto& info) { return info.param.name; });

class BothShellsTest : public DesktopShowTest {
protected:
    std::vector<std::string> display_args() const override {
        return {"--output", "1920x1080", "--output", "1280x1024", "--xdg-shell", "--keyboard"};
    }
};

// Offered both, the show covers each output with an overlay layer, which stays above
// panels and full-screen windows, and makes no toplevel; a key ends it there too.
TEST_F(BothShellsTest, TakesOverlayLayersOverToplevels) {
    Process& show = start_show();
    for (const std::string output : {"o1", "o2"}) {
        const auto layer = first("layer", wait_for_drawn_layer(output));
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->field("layer"), "overlay") << layer->text;
    }
    EXPECT_FALSE(logged([](const HostLine& l) { return l.what == "xdg-surface"; }));
    m_display->control("key " + live_layer_on("o1"));
    const auto status = show.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after a key";
    EXPECT_TRUE(status->clean()) << "ended with " << *status;
}

}  // namespace
}  // namespace e2e
