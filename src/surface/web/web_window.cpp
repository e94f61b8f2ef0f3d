// The page's canvas as the show's window.
#include "surface/web/web_window.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "surface/drawing.h"
#include "surface/layout.h"

namespace dizirar8 {

namespace {

// The longest sleep of a pumping wait: input is handled at least this often.
constexpr double kLongestSleep = 0.05;

// Gives a CSS font shorthand: a bold font at 12.5 pixels comes out as "bold 12.500000px " and the
// family.
std::string css_font(const LabelFont& font, double pixels) {
    return std::string(font.bold ? "bold " : "") + std::to_string(pixels) + "px " + std::string(font.family);
}

TextMask page_text(std::string_view text, const LabelFont& font, double pixels, double dx, double dy) {
    // Drawing comes first, as its box says how much memory the mask needs before the coverage is
    // taken into it.
    const page::TextBox box = page::draw_text(text, css_font(font, pixels), dx, dy);
    TextMask mask{{}, box.width, box.height, box.left, box.top};
    // Text that leaves no box gives an empty mask; a negative side would turn into a huge size in
    // the casts below.
    if (box.width <= 0 || box.height <= 0) return {};
    mask.coverage.resize(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
    page::take_text(mask.coverage.data());
    return mask;
}

}  // namespace

void ShowClock::ends_wait(double deadline) {
    // The lateness is replaced, not added to: a deadline taken from now() already has the earlier
    // lateness in it. With a deadline of 11.0 reached at 11.3, m_late is 0.3 and now() reads 11.0;
    // a next wait of one second then ends at 12.0 on the real clock, after 0.7 of sleep.
    m_late = std::max(0.0, real() - deadline);
}

float WebServices::NextRandom() {
    const float value = unit_float_from_bits(static_cast<std::uint32_t>(m_generator()));
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Random, .value = value});
    return value;
}

void WebServices::SeedRandom() {
    std::uint32_t fixed = 0;
    // The same fixed seed gives the same run of numbers each time, so no entropy is mixed in.
    if (page::fixed_seed(fixed)) {
        m_generator.seed(fixed);
        return;
    }
    std::random_device entropy;
    // Milliseconds times 1000, so microseconds; both 32-bit halves go into the seed.
    const auto ms = static_cast<std::uint64_t>(page::now_ms() * 1000.0);
    std::seed_seq seed{entropy(), entropy(), static_cast<std::uint32_t>(ms),
                       static_cast<std::uint32_t>(ms >> 32)};
    m_generator.seed(seed);
}

float WebServices::ClockSeconds() {
    // Just before midnight the float could round up to a full day.
    constexpr float kLastOfDay = 86399.99f;
    // Floats of this size lie 1/128 second apart: 86399.998 would become 86400 without the limit.
    return std::min(static_cast<float>(page::seconds_of_day()), kLastOfDay);
}

// The surface is handed the presenter's address, and the clock is held by reference: it must
// outlive the window.
WebWindow::WebWindow(ShowClock& clock, CallSink* sink)
    : m_clock(clock), m_sink(sink), m_presenter(kSystemWindowColor), m_surface(sink, &m_presenter) {
    m_presenter.set_text_rasteriser(page_text);
}

void WebWindow::load(EventHandlers& handlers, const WindowDesign& design) {
    // Set before m_open, which input delivery checks: no handler is called through a null pointer.
    m_handlers = &handlers;
    m_presenter.set_labels(design.labels, design.label_font);
    m_open = true;
    m_surface.set_drawing_enabled(true);
}

void WebWindow::Scale(float x1, float y1, float x2, float y2) {
    m_presenter.set_corners(x1, y1, x2, y2);
}

void WebWindow::Show() {
    // Set before the push, which does nothing until the window is shown.
    m_shown = true;
    follow_size();
    push();
    page::shown();
}

void WebWindow::Unload() {
    // The last picture stays on the page under the line that asks to play again.
    m_open = false;
    m_surface.set_drawing_enabled(false);
}

void WebWindow::ShowCursor(std::int32_t show) {
    page::show_cursor(show != 0);
}

void WebWindow::follow_size() {
    const page::Size now = page::size();
    // The first call finds no pixels and makes them, whatever the size; later ones stop here
    // unless the size changed.
    if (now == m_size && !m_pixels.empty()) return;
    m_size = now;
    // At least one pixel each way, so the picture is never empty even when the page reports no
    // size.
    const int width = std::max(1, now.pixel_width), height = std::max(1, now.pixel_height);
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xff000000u);
    page::resize_canvas(width, height);
    // The canvas covers the whole page; the painter fits the show in it.
    m_presenter.retarget(m_pixels.data(), width, height, width * 4, Rect{0, 0, width, height});
}

void WebWindow::push() {
    // On a hidden page this leaves before the changed areas are taken, so they wait in the
    // presenter for a later push.
    if (!m_shown || page::hidden()) return;
    follow_size();
    if (!m_presenter.has_changes()) return;
    const int width = m_presenter.width();
    for (const Rect& r : m_presenter.take_changed_areas()) {
        // The painter's words are 0xFFRRGGBB; the canvas takes R, G, B, A bytes.
        m_rgba.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4);
        std::uint8_t* out = m_rgba.data();
        for (int y = r.y; y < r.bottom(); ++y) {
            const std::uint32_t* row = m_pixels.data() + static_cast<std::ptrdiff_t>(y) * width + r.x;
            for (int x = 0; x < r.width; ++x, out += 4) {
                // 0xFF336699 goes out as the bytes 0x33, 0x66, 0x99, 0xff.
                const std::uint32_t p = row[x];
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                out[3] = 0xff;
            }
        }
        page::put(m_rgba.data(), r.x, r.y, r.width, r.height);
    }
    m_presenter.pushed(ShowClock::real());
}

void WebWindow::deliver_input() {
    // m_open is looked at again after each input, since a handler may unload the window; an input
    // fetched by then is dropped.
    for (page::Input input = page::next_input(); input.kind != page::Input::Kind::None && m_open;
         input = page::next_input()) {
        if (input.kind == page::Input::Kind::Key) {
            m_handlers->KeyDown(0, 0);
            continue;
        }
        const LogicalPoint at =
            logical_position(input.x, input.y, static_cast<int>(std::lround(m_size.css_width)),
                             static_cast<int>(std::lround(m_size.css_height)), m_presenter.width(),
                             m_presenter.height(), m_presenter.canvas(), m_presenter.fit());
        if (input.kind == page::Input::Kind::Button) {
            m_handlers->MouseDown(1, 0, at.x, at.y);
        } else {
            m_handlers->MouseMove(0, 0, at.x, at.y);
        }
    }
}

int WebWindow::PumpEvents() {
    if (m_sink != nullptr) m_sink->record(Call{.kind = Call::Kind::Pump});
    if (m_open) deliver_input();
    return m_open ? 1 : 0;
}

void WebWindow::wait_starts(Wait which) {
    if (m_sink != nullptr) {
        // Indexed by the value of `which`, so the order here must follow that of Wait.
        constexpr Call::Kind kinds[] = {Call::Kind::TimeOut, Call::Kind::WaitABit, Call::Kind::Pause};
        m_sink->record(Call{.kind = kinds[static_cast<int>(which)]});
    }
    // Between strokes at most once a refresh: a show catching up pushes its strokes together.
    if (which != Wait::TimeOut || m_presenter.push_due(ShowClock::real())) push();
}

void WebWindow::yield_for(double seconds) {
    // Whole milliseconds, rounded up: the page's timers fire late rather than early.
    emscripten_sleep(static_cast<unsigned>(std::clamp(std::ceil(seconds * 1000.0), 0.0, 1000.0)));
}

void WebWindow::sleep_until(double deadline) {
    if (!m_open) return;
    while (ShowClock::real() < deadline) yield_for(deadline - ShowClock::real());
    m_clock.ends_wait(deadline);
}

void WebWindow::pump_until(double deadline) {
    // Input is delivered once even when the deadline has already passed. A window closed by a
    // handler ends the wait early and leaves the clock's lateness as it was.
    while (m_open) {
        deliver_input();
        if (!m_open) return;
        const double now = ShowClock::real();
        if (now >= deadline) break;
        yield_for(std::min(deadline - now, kLongestSleep));
    }
    if (m_open) m_clock.ends_wait(deadline);
}

}  // namespace dizirar8
