// The render tool's pictures of a run and the distance of a screenshot from them (see
// rendered.h).
#include "harness/rendered.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace e2e {

namespace {

// The show's TimeOut, the step of its picture through the vines and the flowers.
constexpr double k_step = 0.025;

long microseconds(double seconds) {
    return std::lround(seconds * 1e6);
}

// Plain decimal seconds, as --at takes them.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

Picture load_png(const std::string& path) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throw std::runtime_error("cannot read " + path);
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    Picture picture(width, height);
    // Opaque in either of Cairo's formats: 0xAARRGGBB words, the alpha 0xff.
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = row[x];
            picture.set(x, y, Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        }
    }
    cairo_surface_destroy(image);
    return picture;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Difference& d) {
    return out << "worst " << d.worst << ", mean " << d.mean << ", past 1 % " << d.past_one;
}

Difference difference_between(const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height()) throw std::runtime_error("pictures of two sizes");
    Difference d;
    long long total = 0, far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.at(x, y), q = b.at(x, y);
            const int most = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            total += most;
            if (most * 100 > 255) ++far;
            d.worst = std::max(d.worst, most);
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = double(total) / pixels;
    d.past_one = double(far) / pixels;
    return d;
}

bool within_drawing_bounds(const Difference& d) {
    return d.worst <= 128 && d.mean < 0.6 && d.past_one < 0.08;
}

const Picture& RenderedRun::at(double seconds) {
    const long key = microseconds(seconds);
    if (const auto found = m_pictures.find(key); found != m_pictures.end()) return found->second;
    const std::string path = m_folder + "/render-" + std::to_string(key) + ".png";
    const std::vector<std::string> argv{DIZIRAR8_RENDER_BINARY,
                                        "--seed",
                                        std::to_string(m_seed),
                                        "--at",
                                        seconds_text(double(key) / 1e6),
                                        "--size",
                                        std::to_string(m_width) + "x" + std::to_string(m_height),
                                        "--png",
                                        path};
    const ExitStatus status = run_helper(argv, clean_environment());
    if (!status.clean()) throw std::runtime_error("dizirar8-render --at " + argv[4] + " failed");
    Picture picture = load_png(path);
    std::remove(path.c_str());
    return m_pictures.emplace(key, std::move(picture)).first->second;
}

RenderedRun::Nearest RenderedRun::nearest(const Picture& screen, double about, double earliest,
                                          double latest) {
    // Steps by number: step k holds the moments from k to k + 1 steps.
    const auto step_of = [](double t) { return static_cast<long>(std::floor(std::max(0.0, t) / k_step)); };
    const long first = step_of(earliest), last = std::max(first, step_of(latest));
    Nearest best;
    long best_step = 0;
    const auto consider = [&](long k) {
        // The middle of its step: the same picture throughout it.
        const double t = (double(k) + 0.5) * k_step;
        const Picture& picture = this->at(t);
        const Difference d = difference_between(screen, picture);
        if (best.picture == nullptr || d.mean < best.difference.mean) {
            best = Nearest{t, &picture, d};
            best_step = k;
        }
    };
    // From the step the wall clock names outwards, until the nearest has a few steps
    // that come no nearer on either side (a step may draw next to nothing), or the
    // range ends.
    constexpr long k_beyond = 4;
    long low = std::clamp(step_of(about), first, last), high = low;
    consider(low);
    for (bool grown = true; grown;) {
        grown = false;
        if (best_step - low < k_beyond && low > first) consider(--low), grown = true;
        if (high - best_step < k_beyond && high < last) consider(++high), grown = true;
    }
    return best;
}

}  // namespace e2e
