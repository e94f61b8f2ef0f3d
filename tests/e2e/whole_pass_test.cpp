// One whole pass of the real show, about a minute: the picture held at its end has the
// white disc and the big red heart at the centre of the screen, eight small red hearts
// on the ring of radius 120, and the vines around them; a key then ends the show.
#include <cmath>
#include <numbers>

#include "show_fixture.h"

namespace e2e {
namespace {

constexpr double k_pi = std::numbers::pi;
constexpr double k_ring_radius = 120;
constexpr double k_disc_radius = 138;

// The ring entries that carry a heart, counter-clockwise from the leftmost point.
constexpr double k_heart_angles[] = {-k_pi, -3 * k_pi / 4, -k_pi / 2, -k_pi / 4,
                                     0,     k_pi / 4,      k_pi / 2,  3 * k_pi / 4};

// Spots of a small heart relative to its notch, in logical units: its body, both sides
// and both lobes are red; below the tip (15 under the notch), beside the widest points
// (12.9 out) and in the cleft above the notch lies the white disc.
struct Spot {
    double x, y;
    bool red = true;
};
constexpr Spot k_small_heart[] = {{0, -6},           {0, -12},        {-7, 1},           {7, 1},
                                  {-8.5, 5},         {8.5, 5},        {0, -18.5, false}, {0, 9, false},
                                  {-15.5, 2, false}, {15.5, 2, false}};

// The big heart: notch at the centre, tip 100 below, lobes up to about 45 above.
constexpr Spot k_big_heart[] = {{0, -50},  {0, -92}, {-45, 10},        {45, 10},
                                {-60, 30}, {60, 30}, {0, -106, false}, {0, 75, false}};

double red_near(const Picture& screen, const Canvas& canvas, double x, double y) {
    return fraction_near(screen, canvas, x, y, 1.0, k_red);
}

bool spot_holds(const Picture& screen, const Canvas& canvas, double x, double y, const Spot& spot) {
    const double red = red_near(screen, canvas, x + spot.x, y + spot.y);
    return spot.red ? red > 0.8 : red < 0.2;
}

// True once every small heart is on the ring: the picture that the hold shows.
bool ring_is_complete(const Picture& screen, const Canvas& canvas) {
    for (const double angle : k_heart_angles) {
        if (red_near(screen, canvas, k_ring_radius * std::cos(angle), k_ring_radius * std::sin(angle) - 6) <
            0.8) {
            return false;
        }
    }
    return true;
}

TEST_F(ShowTest, WholePassEndsWithTheHeartsHeldOnTheWhiteDisc) {
    Show& show = start_show();
    wait_for_running_show();
    const auto shown = Clock::now();
    const Canvas canvas = Canvas::on_screen(k_screen_width, k_screen_height);

    // The hold begins about 49 s after the window appears; look from well before that
    // until well after, twice a second.
    sleep_for(milliseconds(30000));
    bool complete = false;
    while (!complete && Clock::now() - shown < milliseconds(100000)) {
        ASSERT_TRUE(show.process.running()) << "the show ended by itself";
        complete = ring_is_complete(m_x->screenshot(), canvas);
        if (!complete) sleep_for(milliseconds(500));
    }
    ASSERT_TRUE(complete) << "no complete ring of hearts appeared within 100 s";
    // The last flower of the ring comes just after the last heart.
    sleep_for(milliseconds(700));
    const Picture held = m_x->screenshot();
    save_screenshot(held, "whole_pass_hold");
    std::cout << "ring complete "
              << std::chrono::duration_cast<milliseconds>(Clock::now() - shown).count() / 1000.0
              << " s after the window appeared" << std::endl;

    // The hold: the same picture a second later.
    sleep_for(milliseconds(1000));
    EXPECT_LT(m_x->screenshot().difference(held), 0.0001) << "the picture changed during the hold";

    for (const Spot& spot : k_big_heart) {
        EXPECT_TRUE(spot_holds(held, canvas, 0, 0, spot))
            << "big heart at (" << spot.x << ", " << spot.y << ") should " << (spot.red ? "" : "not ")
            << "be red; red fraction " << red_near(held, canvas, spot.x, spot.y);
    }
    // Below the lowest heart's tip the spot lies just past the disc's edge, where the
    // background and whatever vine or flower was drawn there show, red or not.
    const Rgb background = held.most_common();
    for (const double angle : k_heart_angles) {
        const double x = k_ring_radius * std::cos(angle), y = k_ring_radius * std::sin(angle);
        for (const Spot& spot : k_small_heart) {
            const bool on_background = std::hypot(x + spot.x, y + spot.y) > k_disc_radius - 1;
            if (!spot.red && on_background) continue;
            EXPECT_TRUE(spot_holds(held, canvas, x, y, spot))
                << "small heart at angle " << angle / k_pi << " pi, spot (" << spot.x << ", " << spot.y
                << ") should " << (spot.red ? "" : "not ") << "be red; red fraction "
                << red_near(held, canvas, x + spot.x, y + spot.y);
        }
    }

    // The white disc of radius 138: white between the big heart and the ring, and all
    // round just inside its edge; not white just outside it, unless the background is.
    EXPECT_TRUE(in_palette(background)) << background;
    EXPECT_GT(fraction_on_arc(held, canvas, 92, 0.35, k_pi - 0.35, k_white), 0.97);
    EXPECT_GT(fraction_on_arc(held, canvas, k_disc_radius - 4, -k_pi, k_pi, k_white), 0.7);
    if (background != k_white) {
        EXPECT_LT(fraction_on_arc(held, canvas, k_disc_radius + 4, -k_pi, k_pi, k_white), 0.3);
    }

    // Fifty vines lie around the disc.
    if (background != k_olive) {
        EXPECT_GT(held.count(k_olive), 5000);
    }
    if (background != k_green) {
        EXPECT_GT(held.count(k_green), 20000);
    }

    xdotool({"key", "a"});
    expect_ended_cleanly(show);
}

}  // namespace
}  // namespace e2e
