// The driver over a scripted backend on a clock of the test's own: input acted on only
// once the backend's poll has returned, the last steps in their order, the pushes'
// pace, and the pointer carried on across jumps.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/driver.h"
#include "platform/virtual/recording.h"

namespace dizirar8 {
namespace {

class ScriptedBackend final : public Backend, public Services, private EventHandlers {
public:
    void open(const WindowDesign&) override { m_open = true; }
    void set_corners(float, float, float, float) override {}
    void show() override {}
    void close() override {
        steps.push_back("close");
        m_open = false;
    }
    bool is_open() const override { return m_open; }
    Surface& surface() override { return m_surface; }
    void show_cursor(bool shown) override { steps.push_back(shown ? "cursor shown" : "cursor hidden"); }
    bool poll(InputSink& sink) override {
        for (const Input& in : std::exchange(pending, {})) sink.take(in);
        // Nothing handed over above may have been acted on yet.
        steps.push_back(m_open ? "poll returns, open" : "poll returns, closed");
        return std::exchange(at_once, false);
    }
    void present() override { presents.push_back(now); }
    bool wait(double deadline, Wait) override {
        now = deadline;
        return true;
    }
    std::optional<std::string> failure() const override { return std::nullopt; }

    float NextRandom() override { return 0; }
    void SeedRandom() override {}
    bool PreviousInstanceRunning() override { return false; }
    double monotonic_seconds() override { return now; }

    void KeyDown() override { driver.end(); }
    void MouseDown() override { driver.end(); }
    void MouseMove(float x, float y) override { moves.push_back(LogicalPoint{x, y}); }

    // Loads and shows the window at `at` on the test's clock.
    void start(double at = 0) {
        now = at;
        driver.load(*this, WindowDesign{});
        driver.Show();
    }

    double now = 0;
    std::vector<Input> pending;
    bool at_once = false;
    std::vector<std::string> steps;
    std::vector<double> presents;
    std::vector<LogicalPoint> moves;
    Driver driver{*this, *this};

private:
    bool m_open = false;
    RecordingSurface m_surface;
};

TEST(Driver, ActsOnInputOnceThePollHasReturnedThenShowsTheCursorAndClosesInThatOrder) {
    for (const Input::Kind ender : {Input::Kind::Key, Input::Kind::Button}) {
        ScriptedBackend window;
        window.start();
        window.pending = {Input{.kind = ender}, Input{.kind = Input::Kind::Move, .x = 9, .y = 9}};
        bool ended = false;
        try {
            window.driver.PumpEvents();
        } catch (const EndOfShow&) {
            ended = true;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(window.steps, (std::vector<std::string>{"poll returns, open", "cursor shown", "close"}));
        EXPECT_TRUE(window.moves.empty()) << "input after the ender was acted on";
    }
}

TEST(Driver, PushesAsEachWaitStartsAndBetweenWaitsAtMostEvery16Milliseconds) {
    ScriptedBackend window;
    window.start(10.0);
    // Pumps between strokes: a push once 16 ms have gone by since the last.
    for (const double at : {10.010, 10.017, 10.020, 10.034}) {
        window.now = at;
        window.driver.PumpEvents();
    }
    EXPECT_EQ(window.presents, (std::vector<double>{10.017, 10.034}));
    // A wait pushes as it starts; the screen is current as it ends, so the next push
    // comes 16 ms after the wait, not at once.
    window.presents.clear();
    window.now = 10.040;
    window.driver.wait(Wait::TimeOut, 10.065);
    for (const double at : {10.075, 10.082}) {
        window.now = at;
        window.driver.PumpEvents();
    }
    EXPECT_EQ(window.presents, (std::vector<double>{10.040, 10.082}));
    // A poll that says the picture is due (uncovered, new memory) gets it at once.
    window.presents.clear();
    window.now = 10.085;
    window.at_once = true;
    window.driver.PumpEvents();
    EXPECT_EQ(window.presents, (std::vector<double>{10.085}));
}

TEST(Driver, APlaceCarriesThePointerOnSoThatOnlyRealMovesAddUp) {
    const struct {
        const char* name;
        std::vector<Input> input;
        std::vector<LogicalPoint> told;
    } cases[] = {
        {"moves as they come",
         {{.kind = Input::Kind::Move, .x = 1, .y = 2}, {.kind = Input::Kind::Move, .x = 3, .y = -4}},
         {{1, 2}, {3, -4}}},
        {"a jump before anything was told changes nothing",
         {{.kind = Input::Kind::Place, .x = 100, .y = 100}, {.kind = Input::Kind::Move, .x = 5, .y = 5}},
         {{5, 5}}},
        {"after a jump the position carries on from the last one told",
         {{.kind = Input::Kind::Move, .x = 0, .y = 0},
          {.kind = Input::Kind::Place, .x = 100, .y = 100},
          {.kind = Input::Kind::Move, .x = 101, .y = 100},
          {.kind = Input::Kind::Move, .x = 103, .y = 99}},
         {{0, 0}, {1, 0}, {3, -1}}},
        {"a wheel step tells nothing",
         {{.kind = Input::Kind::Wheel}, {.kind = Input::Kind::Move, .x = 7, .y = 7}},
         {{7, 7}}},
    };
    for (const auto& c : cases) {
        ScriptedBackend window;
        window.start();
        window.pending = c.input;
        window.driver.PumpEvents();
        EXPECT_EQ(window.moves, c.told) << c.name;
    }
}

}  // namespace
}  // namespace dizirar8
