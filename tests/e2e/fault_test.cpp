// Faults around the real dizirar8: a show killed outright leaves no lock behind, an X
// server that goes away ends the show with one line and a non-zero status, and a window
// that covered part of the show leaves the show's picture behind when it goes.
// (SIGTERM and SIGINT are covered with the start-up tests.)
#include "show_fixture.h"

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace e2e {
namespace {

TEST_F(ShowTest, KilledShowLeavesNoLockBehind) {
    Show& first = start_show();
    wait_for_running_show();
    first.process.kill();
    ASSERT_TRUE(m_x->wait_until_gone(k_title, milliseconds(3000))) << "the killed show's window stayed";

    Show& second = start_show();
    wait_for_running_show();
    expect_still_running(second, milliseconds(1000));
}

TEST_F(ShowTest, LostDisplayEndsTheShowWithOneLine) {
    Show& show = start_show();
    wait_for_running_show();
    // Our own connection would die with the server and take the test with it.
    m_x.reset();
    m_server->process().kill();

    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "dizirar8 was still running " << k_exit_timeout.count()
                        << " ms after its display went away";
    EXPECT_TRUE(status->exited && status->code != 0) << "dizirar8 ended with " << *status;
    const std::string errors = read_file(show.stderr_path);
    const std::string prefix = "dizirar8: lost the display: ";
    EXPECT_EQ(errors.rfind(prefix, 0), 0u) << "stderr: " << errors;
    EXPECT_GT(errors.size(), prefix.size() + 1) << "no reason given: " << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not exactly one line: " << errors;
}

// A colour that no drawing of the show produces, for the window that covers it.
constexpr Rgb k_cover{0x12, 0x34, 0x56};

struct Area {
    int x, y, width, height;
};

long count_in(const Picture& picture, const Area& area, Rgb colour) {
    long n = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) n += picture.at(x, y) == colour;
    }
    return n;
}

double difference_in(const Picture& a, const Picture& b, const Area& area) {
    long differ = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) differ += a.at(x, y) != b.at(x, y);
    }
    return static_cast<double>(differ) / (static_cast<double>(area.width) * area.height);
}

TEST_F(ShowTest, UncoveredPartIsRepaintedWithTheShow) {
    start_show();
    wait_for_running_show();
    const Area area{100, 100, 400, 300};
    const Picture before = m_x->screenshot();

    Display* display = m_x->display();
    const Window cover = XCreateSimpleWindow(display, m_x->root(), area.x, area.y, area.width, area.height, 0,
                                             0, k_cover.packed());
    XMapRaised(display, cover);
    XSync(display, False);
    const long whole = static_cast<long>(area.width) * area.height;
    const auto deadline = Clock::now() + milliseconds(3000);
    while (count_in(m_x->screenshot(), area, k_cover) < whole && Clock::now() < deadline) {
        sleep_for(milliseconds(20));
    }
    ASSERT_EQ(count_in(m_x->screenshot(), area, k_cover), whole) << "our window never covered the show";

    XDestroyWindow(display, cover);
    XSync(display, False);
    // Without a backing store the server leaves the cover's pixels where the show does
    // not paint; the show must repaint all of them.
    Picture after = m_x->screenshot();
    const auto repaint_deadline = Clock::now() + milliseconds(3000);
    while (count_in(after, area, k_cover) > 0 && Clock::now() < repaint_deadline) {
        sleep_for(milliseconds(20));
        after = m_x->screenshot();
    }
    EXPECT_EQ(count_in(after, area, k_cover), 0) << "pixels of the removed window are left";
    // What is there is the show's picture as it was, give or take the vines grown since.
    EXPECT_LT(difference_in(before, after, area), 0.2);
    if (HasFailure()) save_screenshot(after, "fault_uncovered");
}

}  // namespace
}  // namespace e2e
