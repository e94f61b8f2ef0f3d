// The render tool's picture of a run, and how far a screenshot is from it: the real
// show started with DIZIRAR8_SEED draws what `dizirar8-render --seed` draws, on a clock
// of its own, so a screenshot is matched with the render of the moment nearest it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "harness/picture.h"
#include "harness/process.h"

namespace e2e {

// How far two pictures of the same size are apart, channel by channel.
struct Difference {
    int worst = 0;        // the largest channel difference of any pixel, 0..255
    double mean = 0;      // per pixel, of its largest channel difference
    double past_one = 0;  // share of pixels more than 1 % apart in some channel
};
std::ostream& operator<<(std::ostream& out, const Difference& d);
Difference difference_between(const Picture& a, const Picture& b);

// Within what the painter's own tests allow between its shapes and Cairo's paths of
// the same pass: edges a little apart, nothing misplaced by a pixel, no colour wrong.
bool within_drawing_bounds(const Difference& d);

// The pictures of one run of the render tool's, `seed` at `width` x `height`, each
// moment drawn once; PNGs written into `folder`.
class RenderedRun {
public:
    RenderedRun(std::uint32_t seed, int width, int height, std::string folder)
        : m_seed(seed), m_width(width), m_height(height), m_folder(std::move(folder)) {}

    // The picture at `at` seconds of show time (`dizirar8-render --at`).
    const Picture& at(double seconds);

    struct Nearest {
        double at = 0;  // the moment's show time
        const Picture* picture = nullptr;
        Difference difference;  // from the screenshot
    };
    // The moment whose picture is nearest `screen` (least mean difference) among those
    // from `earliest` to `latest` seconds, looked for from `about` outwards: the 25 ms
    // steps of the show's TimeOut, each taken in its middle. The vines only grow, so
    // the difference grows with the distance from the screenshot's moment.
    Nearest nearest(const Picture& screen, double about, double earliest, double latest);

    int renders() const { return static_cast<int>(m_pictures.size()); }

private:
    std::uint32_t m_seed;
    int m_width, m_height;
    std::string m_folder;
    std::map<long, Picture> m_pictures;  // by the moment in microseconds
};

}  // namespace e2e
