// The end of the show on real input from xdotool: any key, any button, and a pointer
// move of more than 2 logical units (2.25 px each at 1920x1080) from where it was first
// seen, on either axis alone; the wheel and smaller moves leave the show running.
#include "show_fixture.h"

namespace e2e {
namespace {

struct InputCase {
    const char* name;
    std::vector<std::string> xdotool_args;
    friend void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }
};

class KeyOrButtonTest : public ShowTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(KeyOrButtonTest, EndsTheShow) {
    Show& show = start_show();
    wait_for_running_show();
    xdotool(GetParam().xdotool_args);
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Input, KeyOrButtonTest,
                         ::testing::Values(InputCase{"LetterKey", {"key", "a"}},
                                           InputCase{"ShiftAlone", {"key", "shift"}},
                                           InputCase{"LeftButton", {"click", "1"}},
                                           InputCase{"MiddleButton", {"click", "2"}},
                                           InputCase{"RightButton", {"click", "3"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowTest, WheelLeavesTheShowRunningAndAKeyStillEndsIt) {
    Show& show = start_show();
    wait_for_running_show();
    xdotool({"click", "4"});
    xdotool({"click", "5"});
    xdotool({"click", "--repeat", "3", "4"});
    expect_still_running(show, milliseconds(1500));
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

// Another client's window under the show takes the focus (a late-starting program, a
// notification): keys still end the show, which holds the keyboard, once the client
// that held it when the show began has let go of it.
TEST_F(ShowTest, KeysStillEndTheShowAfterAnotherClientTakesTheFocus) {
    Display* d = m_x->display();
    ASSERT_EQ(XGrabKeyboard(d, m_x->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(d, False);
    start_helper({"xlogo", "-geometry", "200x200+100+100"}, program_environment());
    const auto logo = m_x->wait_for_viewable("xlogo", k_window_timeout);
    ASSERT_TRUE(logo) << "no xlogo window";
    Show& show = start_show();
    wait_for_running_show();
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    // The show asks again a few times a second.
    const auto deadline = Clock::now() + milliseconds(3000);
    int status = GrabSuccess;
    while (Clock::now() < deadline) {
        status = XGrabKeyboard(d, m_x->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status != GrabSuccess) break;
        XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        sleep_for(milliseconds(50));
    }
    EXPECT_EQ(status, AlreadyGrabbed) << "the show did not take the keyboard once it was free";
    XSetInputFocus(d, *logo, RevertToParent, CurrentTime);
    XSync(d, False);
    sleep_for(milliseconds(200));
    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

// Pointer moves, in pixels from the spot P where the pointer rests when the show
// starts. Before the measured moves the pointer steps to P + (1, 1) and back, so that
// the show has seen a first motion; its reference is then P or P + (1, 1), and each
// case below holds for both.
struct MoveCase {
    const char* name;
    std::vector<std::pair<int, int>> offsets;
    bool ends;
    friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class PointerMoveTest : public ShowTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PointerMoveTest, EndsTheShowOnlyBeyondTwoUnits) {
    const int rest_x = 800, rest_y = 400;
    xdotool({"mousemove", std::to_string(rest_x), std::to_string(rest_y)});
    Show& show = start_show();
    wait_for_running_show();
    auto move_to = [&](int dx, int dy) {
        xdotool({"mousemove", std::to_string(rest_x + dx), std::to_string(rest_y + dy)});
        sleep_for(milliseconds(300));
    };
    move_to(1, 1);
    move_to(0, 0);
    ASSERT_TRUE(show.process.running()) << "the first motion ended the show";

    for (const auto& [dx, dy] : GetParam().offsets) move_to(dx, dy);
    if (GetParam().ends) {
        expect_ended_cleanly(show);
    } else {
        expect_still_running(show, milliseconds(1500));
        EXPECT_FALSE(m_x->cursor().visible()) << "the cursor came back while the show runs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PointerMoveTest,
    ::testing::Values(
        // 3 or 4 px is at most 1.78 units.
        MoveCase{"SmallAlongX", {{4, 0}}, false}, MoveCase{"SmallAlongY", {{0, 4}}, false},
        // Each axis alone counts: 1.78 units both ways is no move of more than 2.
        MoveCase{"SmallDiagonal", {{4, 4}}, false},
        // 5 or 6 px is 2.22 or 2.67 units; a scale stretched to 3 px a unit across
        // would read 1.67 or 2 and miss it.
        MoveCase{"JustBeyondAlongX", {{-5, 0}}, true}, MoveCase{"JustBeyondAlongY", {{0, -5}}, true},
        // The reference stays put: small steps add up.
        MoveCase{"SmallStepsAddUp", {{3, 0}, {6, 0}}, true}, MoveCase{"FarAway", {{20, 0}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
