// The show under long runs and storms of input, on the virtual host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>

#include "app/leaf_pol.h"
#include "platform/painter/image_canvas.h"
#include "show_fixture.h"

namespace dizirar8 {
namespace {

using K = Call::Kind;

// What a storm's events should do to the show, worked out from the rules of the input
// handlers: the index of the event that ends it, and whether it ends the program or
// only closes the window.
struct Outcome {
    std::optional<std::size_t> at;
    bool ends_program = false;
};

struct StormEvent {
    enum class Kind { Key, Button, Move, Close, Expose, Wheel } kind;
    double at;
    float x = 0, y = 0;
};

Outcome expected_outcome(const std::vector<StormEvent>& events) {
    std::optional<float> last_x, last_y;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const StormEvent& e = events[i];
        switch (e.kind) {
            case StormEvent::Kind::Key:
            case StormEvent::Kind::Button:
                return {i, true};
            case StormEvent::Kind::Close:
                return {i, false};
            case StormEvent::Kind::Move:
                if (!last_x) {
                    last_x = e.x;
                    last_y = e.y;
                } else if (std::abs(*last_x - e.x) > 2 || std::abs(*last_y - e.y) > 2) {
                    return {i, true};
                }
                break;
            default:
                break;
        }
    }
    return {};
}

// Thousands of harmless events (small moves about the first position, exposes, wheel
// turns), and now and then, past the first few thousand, one that must end the show.
std::vector<StormEvent> storm(std::uint32_t seed, double span) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> when(0, span);
    std::uniform_real_distribution<float> within(-2, 2);
    std::uniform_real_distribution<float> anywhere(-300, 300);
    const float x0 = anywhere(rng), y0 = anywhere(rng) * 0.75f;
    std::vector<StormEvent> events;
    const int count = 2000 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < count; ++i) {
        const unsigned pick = rng() % 100;
        const double at = when(rng);
        if (pick < 60) {
            // Exactly 2 off now and then: still no exit.
            const float dx = pick % 10 == 0 ? 2.0f : within(rng), dy = pick % 10 == 1 ? -2.0f : within(rng);
            events.push_back({StormEvent::Kind::Move, at, x0 + dx, y0 + dy});
        } else if (pick < 80) {
            events.push_back({StormEvent::Kind::Expose, at});
        } else {
            events.push_back({StormEvent::Kind::Wheel, at, anywhere(rng), anywhere(rng)});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    // The first move sets the reference; make it the one at x0, y0.
    for (auto& e : events) {
        if (e.kind == StormEvent::Kind::Move) {
            e.x = x0;
            e.y = y0;
            break;
        }
    }
    // Enders, all in the second half of the storm; the earliest one counts.
    const int enders = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < enders; ++i) {
        const double at = span / 2 + when(rng) / 2;
        switch (rng() % 5) {
            case 0:
                events.push_back({StormEvent::Kind::Key, at});
                break;
            case 1:
                events.push_back({StormEvent::Kind::Button, at});
                break;
            case 2:
                events.push_back({StormEvent::Kind::Close, at});
                break;
            case 3:
                events.push_back({StormEvent::Kind::Move, at, x0 + 2.01f, y0});
                break;
            default:
                events.push_back({StormEvent::Kind::Move, at, x0, y0 - 2.01f});
                break;
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return events;
}

TEST(InputStorm, EndsExactlyAtTheFirstEventThatMustEndItAndNeverBefore) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        const auto events = storm(seed, 100.0);
        const Outcome expected = expected_outcome(events);
        ASSERT_TRUE(expected.at.has_value());

        VirtualHost host(VirtualHost::Options{.seed = seed, .close_after_pauses = 3});
        Recording recording;
        host.set_sink(&recording);
        for (const StormEvent& e : events) {
            switch (e.kind) {
                case StormEvent::Kind::Key:
                    host.post_key(e.at);
                    break;
                case StormEvent::Kind::Button:
                    host.post_button(e.at);
                    break;
                case StormEvent::Kind::Move:
                    host.post_move(e.at, e.x, e.y);
                    break;
                case StormEvent::Kind::Close:
                    host.post_close(e.at);
                    break;
                // Both end nothing; the virtual host has only the wheel for them.
                case StormEvent::Kind::Expose:
                case StormEvent::Kind::Wheel:
                    host.post_wheel(e.at);
                    break;
            }
        }
        const bool ended = run_show(host);
        EXPECT_EQ(ended, expected.ends_program) << "seed " << seed;
        // One poll hands over everything pending and the driver acts on it in order: the
        // show reaches the ender, and nothing that came after the poll is read.
        const auto pending_at_end = static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const StormEvent& e) { return e.at <= host.now(); }));
        EXPECT_GE(host.events_taken(), *expected.at + 1) << "seed " << seed;
        EXPECT_LE(host.events_taken(), pending_at_end) << "seed " << seed;
        EXPECT_GE(host.now(), events[*expected.at].at) << "seed " << seed;
        const auto cursor = recording.of_kind(K::ShowCursor);
        if (expected.ends_program) {
            ASSERT_EQ(cursor.size(), 2u) << "seed " << seed;
            EXPECT_EQ(cursor[1].arg, -1) << "seed " << seed;
            ASSERT_GE(recording.calls.size(), 3u);
            EXPECT_EQ(recording.calls[recording.calls.size() - 3].kind, K::ShowCursor);
            EXPECT_EQ(recording.calls[recording.calls.size() - 2].kind, K::Unload);
            EXPECT_EQ(recording.calls.back().kind, K::EndProgram);
        } else {
            EXPECT_EQ(recording.count(K::EndProgram), 0u) << "seed " << seed;
            EXPECT_EQ(recording.count(K::Closed), 1u) << "seed " << seed;
        }
    }
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Counts each pass's calls and notes the memory in use as passes end.
class PassCounter : public CallSink {
public:
    // A pass runs from its BackColor to its Pause.
    void record(const Call& call) override {
        if (call.kind == K::BackColor) m_in_pass = true;
        if (!m_in_pass) return;
        ++m_current[static_cast<std::size_t>(call.kind)];
        if (call.kind == K::Pause) finish_pass();
    }
    std::vector<std::array<std::size_t, 32>> passes;
    std::vector<std::size_t> memory_after;

private:
    void finish_pass() {
        passes.push_back(m_current);
        memory_after.push_back(resident_bytes());
        m_current = {};
        m_in_pass = false;
    }
    std::array<std::size_t, 32> m_current{};
    bool m_in_pass = false;
};

TEST(Soak, ThreeHundredPassesKeepTheirShapeAndTheirMemory) {
    VirtualHost host(VirtualHost::Options{.seed = 11, .close_after_pauses = 300});
    ImageCanvas canvas(320, 240);
    PassCounter counter;
    host.set_sink(&counter);
    host.set_canvas(&canvas);
    run_show(host);
    ASSERT_EQ(counter.passes.size(), 300u);
    for (std::size_t p = 1; p < counter.passes.size(); ++p)
        ASSERT_EQ(counter.passes[p], counter.passes[0]) << "pass " << p + 1;
    // The background's own random number comes just before the pass's BackColor.
    EXPECT_EQ(counter.passes[0][static_cast<std::size_t>(K::Random)], 1740u);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back on purpose, so the figure means
    // something only in a plain build.
    const double grown =
        static_cast<double>(counter.memory_after[299]) - static_cast<double>(counter.memory_after[9]);
    EXPECT_LT(grown, 1024.0 * 1024.0) << "resident memory grew by " << grown << " bytes from pass 10 to 300";
#endif
}

}  // namespace
}  // namespace dizirar8
