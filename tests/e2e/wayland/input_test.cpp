// The end of the show on real input under sway: any key (wtype), any button and a
// pointer move of more than 2 logical units (2.25 px each at 1920x1080) from where it
// was first seen, on either axis alone, from the harness's virtual pointer; the wheel
// and smaller moves leave the show running. A seat may have no pointer when the show
// starts, and a pointer that did not move never ends it, whatever the surface under it
// does.
#include <linux/input-event-codes.h>

#include <regex>
#include <set>

#include "wayland/wayland_fixture.h"

namespace e2e {
namespace {

// Where the pointer rests when the show starts.
constexpr int k_rest_x = 800, k_rest_y = 400;

struct KeyCase {
    const char* name;
    std::vector<std::string> wtype_args;
    friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

class KeyTest : public WaylandShowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, EndsTheShow) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    wtype(GetParam().wtype_args);
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest,
                         ::testing::Values(KeyCase{"LetterKey", {"a"}},
                                           KeyCase{"ShiftAlone", {"-P", "Shift_L", "-p", "Shift_L"}},
                                           KeyCase{"Return", {"-k", "Return"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class PointerTest : public WaylandShowTest {
protected:
    // The pointer on the seat and at rest before the show starts, then a first motion
    // the show takes as its reference: P + (1, 1) and back, so the reference is P or
    // P + (1, 1).
    ShowProcess& start_show_under_pointer() {
        add_pointer();
        move_to(0, 0);
        ShowProcess& show = start_show();
        wait_for_running_show();
        move_to(1, 1);
        move_to(0, 0);
        EXPECT_TRUE(show.process.running()) << "the first motion ended the show";
        return show;
    }
    // To the rest position plus (dx, dy) pixels, on one 1920x1080 output.
    void move_to(int dx, int dy) {
        pointer().move_to(k_rest_x + dx, k_rest_y + dy, k_output_width, k_output_height);
        sleep_for(milliseconds(300));
    }
};

struct ButtonCase {
    const char* name;
    std::uint32_t button;
    friend void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }
};

class ButtonTest : public PointerTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, EndsTheShow) {
    ShowProcess& show = start_show_under_pointer();
    pointer().click(GetParam().button);
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonTest,
                         ::testing::Values(ButtonCase{"Left", BTN_LEFT}, ButtonCase{"Middle", BTN_MIDDLE},
                                           ButtonCase{"Right", BTN_RIGHT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointerTest, WheelLeavesTheShowRunningAndAClickStillEndsIt) {
    ShowProcess& show = start_show_under_pointer();
    pointer().scroll(1);
    pointer().scroll(-3);
    expect_still_running(show, milliseconds(1500));
    pointer().click(BTN_LEFT);
    expect_ended_cleanly(show);
}

// Pointer moves, in pixels from the rest position.
struct MoveCase {
    const char* name;
    std::vector<std::pair<int, int>> offsets;
    bool ends;
    friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class MoveTest : public PointerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, EndsTheShowOnlyBeyondTwoUnits) {
    ShowProcess& show = start_show_under_pointer();
    for (const auto& [dx, dy] : GetParam().offsets) move_to(dx, dy);
    if (GetParam().ends) {
        expect_ended_cleanly(show);
    } else {
        expect_still_running(show, milliseconds(1500));
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveTest,
                         ::testing::Values(
                             // 2 px is 0.89 units: a move of about one unit.
                             MoveCase{"OneUnitAlongX", {{2, 0}}, false},
                             MoveCase{"OneUnitAlongY", {{0, -2}}, false},
                             // Each axis alone counts: 1.78 units both ways is no move of more than 2.
                             MoveCase{"SmallDiagonal", {{4, 4}}, false},
                             // 5 or 6 px is 2.22 or 2.67 units from P or P + (1, 1).
                             MoveCase{"JustBeyondAlongX", {{-5, 0}}, true},
                             MoveCase{"JustBeyondAlongY", {{0, 6}}, true},
                             // The reference stays put: small steps add up.
                             MoveCase{"SmallStepsAddUp", {{3, 0}, {6, 0}}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointerTest, SeatThatGainsAPointerMidShowEndsItOnAMove) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    EXPECT_EQ(m_sway->seat_capabilities(), 0) << "the headless seat was to start without devices";
    // The show binds the new pointer at its next pump.
    add_pointer();
    sleep_for(milliseconds(700));
    move_to(0, 0);
    move_to(1, 0);
    ASSERT_TRUE(show.process.running()) << "a pointer that joined the seat ended the show";
    move_to(30, 0);
    expect_ended_cleanly(show);
}

// wtype's keyboard joins the seat as it starts and types 4 ms later: a show that takes
// the new keyboard only at its next push or pump, up to a short wait later, is not yet
// listening and loses the key.
TEST_F(WaylandShowTest, KeyboardThatJoinsMidShowEndsItWithItsFirstKey) {
    ShowProcess& show = start_show();
    wait_for_running_show();
    EXPECT_EQ(m_sway->seat_capabilities(), 0) << "the headless seat was to start without devices";
    wtype({"a"}, 4);
    expect_ended_cleanly(show);
}

// A pointer that does not move, while the surface under it is configured to another
// size and scale: its coordinates on the surface jump, which is no move of the user's.
TEST_F(PointerTest, StillPointerNeverEndsTheShowWhenTheSurfaceChanges) {
    ShowProcess& show = start_show_under_pointer();
    const struct {
        const char* command;
        int width, height;  // the output's size afterwards, in the layout's units
    } steps[] = {
        {"resolution 1280x720", 1280, 720},
        {"scale 2", 640, 360},
        {"scale 1", 1280, 720},
        {"resolution 1920x1080", 1920, 1080},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        std::vector<std::string> args{"output", "HEADLESS-1"};
        for (std::string word; const char c : std::string(step.command) + " ") {
            if (c != ' ') {
                word += c;
            } else {
                args.push_back(word);
                word.clear();
            }
        }
        m_sway->swaymsg(args);
        const auto deadline = Clock::now() + k_show_timeout;
        for (;;) {
            const auto outputs = m_sway->outputs();
            if (!outputs.empty() && outputs.front().width == step.width &&
                outputs.front().height == step.height)
                break;
            ASSERT_LT(Clock::now(), deadline) << "the output was not changed";
            sleep_for(milliseconds(20));
        }
        // The layer is configured to the new size meanwhile.
        expect_still_running(show, milliseconds(700));
    }
    // Moves still count from where the pointer was: a pixel is nothing, forty end the
    // show. (The smaller layout on the way put the pointer elsewhere, so from here on
    // it moves by steps.)
    pointer().move_by(1, 0);
    expect_still_running(show, milliseconds(700));
    pointer().move_by(40, 0);
    expect_ended_cleanly(show);
}

// The pointer crossing from one output's toplevel to the other's and back by a few
// pixels: each entering is no move, and each gets the empty cursor. The show's own
// protocol log (WAYLAND_DEBUG) tells what it asked for; grim cannot see sway 1.7's
// software cursor on a headless output.
class TwoOutputsPointerTest : public PointerTest {
protected:
    int output_count() const override { return 2; }
};

TEST_F(TwoOutputsPointerTest, EveryEnteringHidesTheCursorAndIsNoMove) {
    const int edge = k_output_width - 2, y = 500;
    add_pointer().move_to(edge, y, 2 * k_output_width, k_output_height);
    Environment env = program_environment();
    env["WAYLAND_DEBUG"] = "client";
    ShowProcess& show = start_show(env);
    wait_for_running_show(2);
    // Onto the second output and along it, back onto the first and along it: each
    // position within 3 px (1.33 units) of the first one the show saw, counting only
    // the moves on a surface.
    for (const int x : {edge + 1, edge + 4, edge + 6, edge + 1, edge - 1}) {
        pointer().move_to(x, y, 2 * k_output_width, k_output_height);
        sleep_for(milliseconds(300));
    }
    expect_still_running(show, milliseconds(700));
    wtype({"a"});
    expect_ended_cleanly(show);

    // "wl_pointer@12.enter(2051, wl_surface@9, ...)", then "-> wl_pointer@12.set_cursor(2051, nil, 0, 0)".
    const std::string log = read_file(show.stderr_path);
    const std::regex enter(R"(wl_pointer@(\d+)\.enter\((\d+), wl_surface@(\d+))");
    int enterings = 0;
    std::vector<std::string> surfaces;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), enter); it != std::sregex_iterator(); ++it) {
        ++enterings;
        const std::string pointer = (*it)[1], serial = (*it)[2];
        surfaces.push_back((*it)[3]);
        const std::string hidden = "-> wl_pointer@" + pointer + ".set_cursor(" + serial + ", nil, 0, 0)";
        const auto at = static_cast<std::size_t>(it->position() + it->length());
        EXPECT_NE(log.find(hidden, at), std::string::npos)
            << "no empty cursor after entering with serial " << serial;
    }
    EXPECT_GE(enterings, 3) << "the pointer was to enter at least three times";
    EXPECT_GE(std::set<std::string>(surfaces.begin(), surfaces.end()).size(), 2u)
        << "it stayed on one surface";
}

}  // namespace
}  // namespace e2e
