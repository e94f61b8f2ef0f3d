// Desktop geometry: which monitors the show's window covers, where the canvas goes in
// it, the edges a window manager spans it over, and pointer positions in logical units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printers.h"
#include "platform/layout.h"

namespace dizirar8 {
namespace {

// Checks window and pointer geometry with tables of rows, each run under its name so that a
// failure tells which row broke. Monitors and windows share one set of desktop coordinates, while
// a canvas is given relative to the corner of its window. cover_of chooses window and canvas from
// the monitors, canvas_in_window and canvas_in_handed_window find the canvas in a window that
// already has its place, and logical_position goes through such a canvas to place the pointer. A
// PointerTrack is kept from call to call, so its rows are sequences of steps.
struct DesktopCase {
    const char* name;
    std::vector<Rect> monitors;  // the primary first
    Rect screen;
    Rect window;  // where the window goes
    Rect canvas;  // where the canvas goes in it
    // True once two monitors that have a size are listed, even if one lies wholly over the other.
    bool spans;
    // Each number is an index into monitors: the one reaching furthest on that side, the lower
    // index on a tie. For {2560, 0, 1920, 1080} and {0, 0, 2560, 1440} both tops are 0, so top is
    // 0; the bottom at 1440 and the left at 0 belong to index 1, the right at 4480 to index 0: {0,
    // 1, 1, 0}.
    std::array<long, 4> edges;  // top, bottom, left, right
};

TEST(Desktop, CoversEveryMonitorAndFitsTheShowToThePrimaryOne) {
    const DesktopCase cases[] = {
        {"no monitors known",
         {},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         false,
         {0, 0, 0, 0}},
        {"one monitor",
         {{0, 0, 3840, 2160}},
         {0, 0, 3840, 2160},
         {0, 0, 3840, 2160},
         {0, 0, 3840, 2160},
         false,
         {0, 0, 0, 0}},
        {"two side by side",
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         {0, 0, 3200, 1080},
         {0, 0, 3200, 1080},
         {0, 0, 1920, 1080},
         true,
         {0, 0, 0, 1}},
        {"stacked, the primary below",
         {{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}},
         {0, 0, 1920, 2160},
         {0, 0, 1920, 2160},
         {0, 1080, 1920, 1080},
         true,
         {1, 0, 0, 0}},
        {"a primary that is not leftmost",
         {{2560, 0, 1920, 1080}, {0, 0, 2560, 1440}},
         {0, 0, 4480, 1440},
         {0, 0, 4480, 1440},
         {2560, 0, 1920, 1080},
         true,
         {0, 1, 1, 0}},
        {"overlapping from the top-left corner",
         {{0, 0, 1920, 1080}, {0, 0, 1280, 1024}},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         true,
         {0, 0, 0, 0}},
        {"three in a row, mixed sizes",
         {{1280, 0, 3840, 2160}, {0, 560, 1280, 1024}, {5120, 0, 1080, 1920}},
         {0, 0, 6200, 2160},
         {0, 0, 6200, 2160},
         {1280, 0, 3840, 2160},
         true,
         {0, 0, 1, 2}},
        {"a monitor of no size is left out",
         {{0, 0, 0, 0}, {0, 0, 1600, 900}},
         {0, 0, 1600, 900},
         {0, 0, 1600, 900},
         {0, 0, 1600, 900},
         false,
         {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cover cover = cover_of(c.monitors, c.screen);
        EXPECT_EQ(cover.window, c.window);
        EXPECT_EQ(cover.canvas, c.canvas);
        EXPECT_EQ(cover.spans, c.spans);
        // The zeros in rows that do not span are filler and say nothing about what span_edges
        // returns there.
        if (c.spans) {
            EXPECT_EQ(span_edges(c.monitors), c.edges);
        }
    }
}

// The rows expect the monitor covered by the larger share of itself, the primary on a tie. The
// window {1000, 0, 3000, 1440} covers 920 of the primary's 1920 columns (48%) and 2080 of the
// second's 2560 (81%), so the canvas is that second part, starting at 1920 - 1000 = 920. Comparing
// plain areas would break the first row, where both are covered whole and the second is larger.
TEST(Desktop, PutsTheCanvasOnTheMonitorAWindowManagerPlacedTheWindowOn) {
    const std::vector<Rect> unequal = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    const std::vector<Rect> equal = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    const struct {
        const char* name;
        const std::vector<Rect>& monitors;
        Rect window;
        Rect canvas;
    } cases[] = {
        {"over both: the primary, though the other is larger",
         unequal,
         {0, 0, 4480, 1440},
         {0, 0, 1920, 1080}},
        {"full screen on the second only", unequal, {1920, 0, 2560, 1440}, {0, 0, 2560, 1440}},
        {"most of the second, less of the primary", unequal, {1000, 0, 3000, 1440}, {920, 0, 2080, 1440}},
        {"half of each: the primary", equal, {960, 0, 1920, 1080}, {0, 0, 960, 1080}},
        {"on no monitor: the whole window", unequal, {5000, 0, 800, 600}, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas_in_window(c.monitors, c.window), c.canvas);
    }
}

// Here the canvas narrows to the primary only if the window covers both monitors whole; merely
// touching them is not enough. The pane at x 1200, 320 wide, has 80 columns on one and 240 on the
// other, yet keeps its full size. The window at (-10, -5) does cover both, and the primary's
// corner lies at (10, 5) in it.
TEST(Desktop, PutsTheCanvasOnThePrimaryMonitorOfAHandedWindowOverSeveral) {
    const std::vector<Rect> side_by_side = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
    // One server's layout: the larger second monitor over the primary, from the corner.
    const std::vector<Rect> stacked = {{0, 0, 1280, 1024}, {0, 0, 1920, 1080}};
    const std::vector<Rect> none;
    const struct {
        const char* name;
        const std::vector<Rect>& monitors;
        Rect window;
        Rect canvas;
    } cases[] = {
        {"over both side by side: the primary", side_by_side, {0, 0, 3200, 1080}, {0, 0, 1280, 1024}},
        {"over both, stacked: the primary, not the larger", stacked, {0, 0, 1920, 1080}, {0, 0, 1280, 1024}},
        {"over both, placed off the corner", side_by_side, {-10, -5, 3220, 1100}, {10, 5, 1280, 1024}},
        {"a preview pane on the second: all of it", side_by_side, {2000, 100, 320, 240}, {0, 0, 320, 240}},
        {"a pane across the seam: all of it", side_by_side, {1200, 100, 320, 240}, {0, 0, 320, 240}},
        {"full screen on one monitor: all of it", side_by_side, {1280, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"no monitors known: all of it", none, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas_in_handed_window(c.monitors, c.window), c.canvas);
    }
}

// Logical units have their origin at the canvas's centre with y upwards, and a 640x480 area is
// scaled to fit. On 1920x1080 the scale is 1080 / 480 = 2.25, so the area is 1440 pixels wide with
// bands of 240 beside it, and x 240 gives -320. At doubled density the window's x 120 becomes
// pixel 240 first. Positions off the canvas are not clamped: 200 left of a 1280-wide one gives
// (-200 - 640) / 2 = -420.
TEST(Desktop, TurnsPointerPositionsIntoLogicalUnitsOnAnyDensity) {
    const struct {
        const char* name;
        int window_w, window_h;  // in the window system's coordinates
        int pixels_w, pixels_h;  // in the picture's pixels
        Rect canvas;             // in pixels
        double wx, wy;
        LogicalPoint expected;
    } cases[] = {
        {"640x480, the centre", 640, 480, 640, 480, {0, 0, 640, 480}, 320, 240, {0, 0}},
        {"640x480, the top-left corner", 640, 480, 640, 480, {0, 0, 640, 480}, 0, 0, {-320, 240}},
        {"1080p, the canvas beside the bands",
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         240,
         1080,
         {-320, -240}},
        {"doubled density: half the coordinates", 960, 540, 1920, 1080, {0, 0, 1920, 1080}, 480, 270, {0, 0}},
        {"doubled density, a corner", 960, 540, 1920, 1080, {0, 0, 1920, 1080}, 120, 0, {-320, 240}},
        {"canvas on the second monitor",
         3200,
         1080,
         3200,
         1080,
         {1920, 0, 1280, 1024},
         1920 + 640,
         512,
         {0, 0}},
        {"left of the canvas", 3200, 1080, 3200, 1080, {1920, 0, 1280, 1024}, 1920 - 200, 512, {-420, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made from the canvas's size, not the window's: a canvas on one of several monitors has
        // its own scale and centre.
        const Fit fit = Fit::canvas_in(c.canvas.width, c.canvas.height);
        const LogicalPoint p =
            logical_position(c.wx, c.wy, c.window_w, c.window_h, c.pixels_w, c.pixels_h, c.canvas, fit);
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
    }
}

// A pointer seen on a surface: each step either moves it or only makes its coordinates
// jump (it entered another surface, the surface moved or grew under it).
struct TrackStep {
    bool moved;
    LogicalPoint at;      // by the coordinates of the moment
    // Left out for a jump, after which the loop compares nothing.
    LogicalPoint told{};  // what the show is told, for a move
};

// A jump must change where later coordinates are counted from, not the position last told. After
// (10, 20) was told, a rebase to (-500, 90) makes that point stand for (10, 20), so a move to
// (-497, 89) tells (13, 19).
TEST(Desktop, PointerPositionsCarryOnAcrossJumpsOfTheCoordinates) {
    const struct {
        const char* name;
        std::vector<TrackStep> steps;
    } cases[] = {
        {"no jump: the positions as they come", {{true, {10, 20}, {10, 20}}, {true, {13, 18}, {13, 18}}}},
        {"a jump before anything was told changes nothing",
         {{false, {400, -300}}, {true, {401, -300}, {401, -300}}}},
        {"a jump after a move is carried on from where the pointer was told to be",
         {{true, {10, 20}, {10, 20}},
          {false, {-500, 90}},
          {true, {-500, 90}, {10, 20}},
          {true, {-497, 89}, {13, 19}}}},
        {"only the last of several jumps counts",
         {{true, {0, 0}, {0, 0}}, {false, {100, 100}}, {false, {-50, 7}}, {true, {-49, 7}, {1, 0}}}},
        {"small moves on both sides of a jump still add up",
         {{true, {0, 0}, {0, 0}},
          {true, {1.5f, 0}, {1.5f, 0}},
          {false, {900, 40}},
          {true, {901.5f, 40}, {3, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One track for all steps of a case, as each expected position depends on the steps before
        // it.
        PointerTrack track;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const TrackStep& step = c.steps[i];
            if (!step.moved) {
                track.rebase(step.at);
                continue;
            }
            const LogicalPoint told = track.moved(step.at);
            EXPECT_FLOAT_EQ(told.x, step.told.x);
            EXPECT_FLOAT_EQ(told.y, step.told.y);
        }
    }
}

}  // namespace
}  // namespace dizirar8
