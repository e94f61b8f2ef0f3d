// While the X server's own screen saver or another window covers the show, the show
// sends its server next to nothing, draws on at its pace all the same, and puts its
// whole picture back once uncovered: what the screen shows then is what the show holds,
// whether it draws on the server (RENDER) or in memory of its own the server reads.
#include <signal.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "harness/show_memory.h"
#include "show_fixture.h"

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace e2e {
namespace {

using std::chrono::duration_cast;
using seconds_f = std::chrono::duration<double>;

// The picture held at a pass's end: the white disc between the big heart and the ring,
// and the heart's body red. A new pass clears both away, whatever its background.
bool holds_the_heart(const Picture& screen, const Canvas& canvas) {
    return fraction_on_arc(screen, canvas, 92, 0.35, std::numbers::pi - 0.35, k_white) > 0.9 &&
           fraction_near(screen, canvas, 0, -50, 1.0, k_red) > 0.8;
}

class UnseenTest : public ShowTest, public ::testing::WithParamInterface<bool> {
protected:
    // Without RENDER the show keeps its picture in memory the server reads.
    std::vector<std::string> server_arguments() const override {
        if (GetParam()) return {};
        return {"-extension", "RENDER"};
    }

    // Stops the show, takes what the screen shows and what the show holds, and lets it
    // go on; how long it was stopped is added to `stopped`. What the show holds is the
    // picture in its memory where it keeps one, else the screen once it has drawn all of
    // it again (a few strokes later).
    // How far the screen may be from what the show holds.
    double slack() const { return GetParam() ? k_redrawn_slack : 0.001; }

    std::pair<Picture, Picture> screen_and_held(Show& show, Clock::duration& stopped) {
        const auto from = Clock::now();
        show.process.send_signal(SIGSTOP);
        // Whatever the show sent before it stopped is on the screen by then.
        sleep_for(milliseconds(300));
        Picture screen = m_x->screenshot();
        const auto memory = show_picture(show.process.pid(), screen.width(), screen.height());
        show.process.send_signal(SIGCONT);
        stopped += Clock::now() - from;
        if (!GetParam()) {
            if (!memory) throw std::runtime_error("no picture in the show's memory");
            return {std::move(screen), *memory};
        }
        EXPECT_FALSE(memory) << "a picture of the screen's size in the show's memory";
        return {std::move(screen), redrawn_screen(show, stopped)};
    }

    // With the show's window covered by `cover` for `covered`, the show makes at most 3
    // writes to its server, and once `uncover` has run, the screen shows all the show
    // holds: what grew while covered included, give or take the strokes of the push the
    // show was stopped in. How long it was stopped to compare is added to `stopped`.
    void expect_nothing_sent_while_covered(Show& show, const std::string& name, milliseconds covered,
                                           const std::function<void()>& cover,
                                           const std::function<void()>& uncover, Clock::duration& stopped) {
        const Picture before = m_x->screenshot();
        const long writes_before = write_calls(show.process.pid());
        cover();
        XSync(m_x->display(), False);
        sleep_for(covered);
        const long writes = write_calls(show.process.pid()) - writes_before;
        EXPECT_LE(writes, 3) << "writes to the X server while " << name;

        uncover();
        XSync(m_x->display(), False);
        sleep_for(milliseconds(1000));
        const auto [screen, memory] = screen_and_held(show, stopped);
        const double grown = memory.difference(before);
        const double behind = screen.difference(memory);
        std::cout << writes << " writes while " << name << "; " << grown << " of the screen grew meanwhile, "
                  << behind << " differs from the show's picture after" << std::endl;
        // The covers last 5 s: early in a pass 3 s grow only about 2 % of the screen, too
        // near twice a redrawn screen's slack to tell.
        EXPECT_GT(grown, std::max(0.005, 2 * slack())) << "too little was drawn while " << name << " to tell";
        EXPECT_LT(behind, slack()) << "the screen lacks what was drawn while " << name;
        if (HasFailure()) {
            save_screenshot(screen, "after_unseen");
            save_screenshot(memory, "after_unseen_memory");
        }
    }
};

TEST_P(UnseenTest, ServerScreenSaverStopsThePushesAndTheShowKeepsItsPace) {
    Show& show = start_show();
    wait_for_show_window();
    const auto shown = Clock::now();
    Clock::duration stopped{};
    Display* display = m_x->display();
    sleep_for(milliseconds(2000));
    expect_nothing_sent_while_covered(
        show, "the server's screen saver was on", milliseconds(5000),
        [display] { XActivateScreenSaver(display); }, [display] { XResetScreenSaver(display); }, stopped);

    // The pass keeps its length: its waits went on as ever. The hold shows the heart
    // until the next pass clears it.
    const Canvas canvas = Canvas::on_screen(k_screen_width, k_screen_height);
    sleep_for(milliseconds(35000));
    bool held = false;
    std::optional<Clock::time_point> cleared;
    while (!cleared && Clock::now() - shown < milliseconds(90000)) {
        ASSERT_TRUE(show.process.running()) << "the show ended by itself";
        const bool holds = holds_the_heart(m_x->screenshot(), canvas);
        if (held && !holds) cleared = Clock::now();
        held = held || holds;
        sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(held) << "the pass never held the heart";
    ASSERT_TRUE(cleared) << "the next pass never began";
    const double pass = duration_cast<seconds_f>(*cleared - shown - stopped).count();
    std::cout << "pass of " << pass << " s, the show stopped " << duration_cast<seconds_f>(stopped).count()
              << " s of it for the checks" << std::endl;
    // 54.025 s of waits, and the drawing besides; generous for a busy machine and for
    // the polls that saw the window and the clear. Waits skipped while unseen would
    // take seconds off, a stall add them.
    EXPECT_GT(pass, 53.8);
    EXPECT_LT(pass, 57.0);

    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

// Started by an idle tool from the server's own blanking, the show ends that blanking
// once, to be seen; blanking that comes later hides it as any other time.
TEST_P(UnseenTest, ShowStartedUnderTheServersBlankingIsSeenAndLaterBlankingHidesIt) {
    Display* display = m_x->display();
    XActivateScreenSaver(display);
    XSync(display, False);
    Show& show = start_show();
    wait_for_running_show();
    sleep_for(milliseconds(1500));
    Clock::duration stopped{};
    const auto [screen, memory] = screen_and_held(show, stopped);
    EXPECT_LT(screen.difference(memory), slack()) << "the screen lacks the show's picture under the blanking";
    if (HasFailure()) save_screenshot(screen, "under_blanking");

    expect_nothing_sent_while_covered(
        show, "the server's screen saver came on again", milliseconds(5000),
        [display] { XActivateScreenSaver(display); }, [display] { XResetScreenSaver(display); }, stopped);
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

TEST_P(UnseenTest, WindowCoveredWholeGetsNothingAndTheWholePictureOnceUncovered) {
    Show& show = start_show();
    wait_for_running_show();
    Clock::duration stopped{};
    Display* display = m_x->display();
    sleep_for(milliseconds(1000));
    Window cover = 0;
    expect_nothing_sent_while_covered(
        show, "a window covered it", milliseconds(5000),
        [&] {
            cover = XCreateSimpleWindow(display, m_x->root(), 0, 0, k_screen_width, k_screen_height, 0, 0,
                                        0x123456);
            XMapRaised(display, cover);
        },
        [&] { XDestroyWindow(display, cover); }, stopped);
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

// A window over a part of the show in the middle of a pass, taken away: that part is
// drawn again from what the show holds, and the screen is the show's picture, as a
// drawing of all of it again makes it.
TEST_P(UnseenTest, PartUncoveredMidPassShowsWhatTheShowHolds) {
    Show& show = start_show();
    wait_for_running_show();
    sleep_for(milliseconds(3000));
    constexpr Rgb k_part_cover{0x12, 0x34, 0x56};
    m_x->cover_for(500, 200, 900, 600, k_part_cover.packed(), milliseconds(1000));
    sleep_for(milliseconds(500));
    Clock::duration stopped{};
    const auto [screen, held] = screen_and_held(show, stopped);
    EXPECT_EQ(screen.count(k_part_cover), 0) << "pixels of the removed window are left";
    const double behind = screen.difference(held);
    std::cout << behind << " of the screen differs from the show's picture" << std::endl;
    EXPECT_LT(behind, slack());
    if (HasFailure()) {
        save_screenshot(screen, "part_uncovered");
        save_screenshot(held, "part_uncovered_held");
    }
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Drawn, UnseenTest, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "OnTheServer" : "InMemory");
});

}  // namespace
}  // namespace e2e
