// The page's canvas as the show's window.
#include "platform/web/web_window.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/drawing.h"
#include "platform/layout.h"

namespace dizirar8 {

namespace {

// The longest sleep of a pumping wait: input is handled at least this often.
constexpr double kLongestSleep = 0.05;
// Puts between strokes come at most this often: once a refresh of a 60 Hz screen.
constexpr double kPutInterval = 0.016;

// Builds the CSS font shorthand, weight before size before family: a bold serif at 12.5 pixels
// becomes "bold 12.500000px serif".
std::string css_font(const LabelFont& font, double pixels) {
    return std::string(font.bold ? "bold " : "") + std::to_string(pixels) + "px " + std::string(font.family);
}

TextMask page_text(std::string_view text, const LabelFont& font, double pixels, double dx, double dy) {
    const page::TextBox box = page::draw_text(text, css_font(font, pixels), dx, dy);
    TextMask mask{{}, box.width, box.height, box.left, box.top};
    // Text without a picture, such as blanks, gives a wholly empty mask, and its coverage is never
    // fetched.
    if (box.width <= 0 || box.height <= 0) return {};
    mask.coverage.resize(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
    // Must come before the next draw_text, since the page is not told which text's coverage is
    // wanted.
    page::take_text(mask.coverage.data());
    return mask;
}

// One mask for each order and in the same order, empty ones included, so that results can be
// matched by index.
std::vector<TextMask> page_texts(std::span<const TextOrder> orders) {
    std::vector<TextMask> made;
    for (const TextOrder& order : orders)
        made.push_back(page_text(order.text, order.font, order.pixels, order.dx, order.dy));
    return made;
}

}  // namespace

void ShowClock::ends_wait(double deadline) {
    // Replaces the lateness rather than adding to it. A wait for 10.00 that ends at 10.03 sets
    // 0.03, and now() reads 10.00; if the next deadline is 10.05, only 0.02 is slept and the
    // lateness is back to 0. The floor at zero keeps now() from running ahead of the page's clock.
    m_late = std::max(0.0, real() - deadline);
}

float WebServices::NextRandom() {
    const float value = unit_float_from_bits(static_cast<std::uint32_t>(m_generator()));
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Random, .value = value});
    return value;
}

void WebServices::SeedRandom() {
    std::uint32_t fixed = 0;
    // The same seed gives the same sequence of numbers on each run, and neither clock nor entropy
    // is mixed in.
    if (page::fixed_seed(fixed)) {
        m_generator.seed(fixed);
        return;
    }
    std::random_device entropy;
    // Microseconds, despite the name: 1234.5 ms becomes 1234500. The value goes in as two halves
    // because seed_seq keeps 32 bits of each number.
    const auto ms = static_cast<std::uint64_t>(page::now_ms() * 1000.0);
    std::seed_seq seed{entropy(), entropy(), static_cast<std::uint32_t>(ms),
                       static_cast<std::uint32_t>(ms >> 32)};
    m_generator.seed(seed);
}

WebWindow::WebWindow(ShowClock& clock, CallSink* sink)
    : m_clock(clock), m_presenter(kSystemWindowColor), m_surface(sink, &m_presenter) {
    m_presenter.set_text_rasteriser(page_texts);
}

void WebWindow::open(const WindowDesign& design) {
    m_presenter.set_labels(design.labels, design.label_font);
    m_open = true;
    m_surface.set_drawing_enabled(true);
}

void WebWindow::set_corners(float x1, float y1, float x2, float y2) {
    m_presenter.set_corners(x1, y1, x2, y2);
}

void WebWindow::show() {
    // Set before put(), which does nothing until the window is shown.
    m_shown = true;
    follow_size();
    put();
    page::shown();
}

void WebWindow::close() {
    m_open = false;
    m_surface.set_drawing_enabled(false);
}

void WebWindow::show_cursor(bool shown) {
    page::show_cursor(shown);
}

void WebWindow::follow_size() {
    const page::Size now = page::size();
    // The test for empty memory lets the first call through even if the page reports a size of
    // zero, which equals the initial m_size.
    if (now == m_size && !m_pixels.empty()) return;
    m_size = now;
    // At least one pixel each way, so that the painter has memory to draw in on a page with no
    // area.
    const int width = std::max(1, now.pixel_width), height = std::max(1, now.pixel_height);
    // Opaque black. This may move the memory, so the presenter is given the new address below
    // before anything draws again.
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xff000000u);
    page::resize_canvas(width, height);
    // The canvas covers the whole page; the painter fits the show in it.
    m_presenter.retarget(m_pixels.data(), width, height, width * 4, Rect{0, 0, width, height});
}

void WebWindow::present() {
    if (ShowClock::real() - m_last_put >= kPutInterval) {
        put();
    } else {
        // Nothing is lost by holding back: the changes stay with the presenter until a later put()
        // takes them.
        m_put_due = true;
    }
}

void WebWindow::put() {
    m_put_due = false;
    // Returning here leaves the changes and m_last_put alone, so the first present after the page
    // shows again can put at once.
    if (!m_shown || page::hidden()) return;
    follow_size();
    m_last_put = ShowClock::real();
    if (!m_presenter.has_changes()) return;
    const int width = m_presenter.width();
    for (const Rect& r : m_presenter.take_changed_areas()) {
        // The painter's words are 0xFFRRGGBB; the canvas takes R, G, B, A bytes.
        m_rgba.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4);
        std::uint8_t* out = m_rgba.data();
        for (int y = r.y; y < r.bottom(); ++y) {
            // Rows lie a full canvas width apart, not the rectangle's: with a width of 800, y = 2
            // and r.x = 10 start at word 1610.
            const std::uint32_t* row = m_pixels.data() + static_cast<std::ptrdiff_t>(y) * width + r.x;
            for (int x = 0; x < r.width; ++x, out += 4) {
                const std::uint32_t p = row[x];
                // 0xFF102030 goes out as the bytes 10, 20, 30, FF.
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                out[3] = 0xff;
            }
        }
        page::put(m_rgba.data(), r.x, r.y, r.width, r.height);
    }
}

bool WebWindow::poll(InputSink& sink) {
    // Empties the page's queue in one go, in the order the page gives the events.
    for (page::Input input = page::next_input(); input.kind != page::Input::Kind::None;
         input = page::next_input()) {
        if (input.kind == page::Input::Kind::Key) {
            sink.take(Input{.kind = Input::Kind::Key});
            continue;
        }
        // Uses the page size last followed, which belongs to the canvas as it is now drawn, rather
        // than asking for a newer one.
        const LogicalPoint at =
            logical_position(input.x, input.y, static_cast<int>(std::lround(m_size.css_width)),
                             static_cast<int>(std::lround(m_size.css_height)), m_presenter.width(),
                             m_presenter.height(), m_presenter.canvas(), m_presenter.fit());
        sink.take(input.kind == page::Input::Kind::Button
                      ? Input{.kind = Input::Kind::Button}
                      : Input{.kind = Input::Kind::Move, .x = at.x, .y = at.y});
    }
    return false;
}

void WebWindow::yield_for(double seconds) {
    // Whole milliseconds, rounded up: the page's timers fire late rather than early.
    emscripten_sleep(static_cast<unsigned>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 1000.0)));
}

bool WebWindow::wait(double deadline, Wait which) {
    if (!m_open) return true;
    // Sleeps again until the deadline has really come, as one sleep may be cut short at a second.
    // A deadline already past returns without a sleep, which is how a late show catches up.
    if (which == Wait::TimeOut) {
        while (ShowClock::real() < deadline) yield_for(deadline - ShowClock::real());
        m_clock.ends_wait(deadline);
        return true;
    }
    // The long waits put what a TimeOut held back.
    if (m_put_due) put();
    const double now = ShowClock::real();
    // One turn only, so a wait of 0.2 s takes about four calls and the caller can poll between
    // them.
    if (now < deadline) yield_for(std::min(deadline - now, kLongestSleep));
    // A turn that ends before the deadline leaves the lateness as it was; only the one that
    // reaches it sets the clock.
    if (ShowClock::real() >= deadline) m_clock.ends_wait(deadline);
    return true;
}

}  // namespace dizirar8
