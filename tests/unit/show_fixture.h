// A show window on the virtual host with every call recorded, and a way to run its
// passes one at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/dizirar8.h"
#include "app/leaf_pol.h"
#include "platform/driver.h"
#include "platform/virtual/recording.h"
#include "platform/virtual/virtual_host.h"

namespace dizirar8 {

struct ShowProbe {
    static void GrowVines(DiziRar8& w) { w.GrowVines(); }
    static void DrawFlower(DiziRar8& w) { w.DrawFlower(); }
    static void DrawBigHeart(DiziRar8& w) { w.DrawBigHeart(); }
    static void DrawHeartRing(DiziRar8& w) { w.DrawHeartRing(); }
};

// A loaded, shown window with the generator seeded, ready for a pass.
struct ShowUnderTest {
    explicit ShowUnderTest(VirtualHost::Options options = {}) : host(options), window(driver, host, state) {
        host.set_sink(&recording);
        driver.set_log(&recording);
        window.load_window();
        window.Show();
        host.SeedRandom();
        recording.calls.clear();
    }

    // Runs `step`; true when it ended the program.
    template <typename Step>
    bool ends_program(Step step) {
        try {
            step();
        } catch (const EndOfShow&) {
            return true;
        }
        return false;
    }

    Recording recording;
    VirtualHost host;
    Driver driver{host, host};
    SceneState state;
    DiziRar8 window;
};

// The whole show on `host` until it ends, its window's calls logged where the host
// logs the rest; true when it ended through the driver's end (on input) rather than
// by returning.
inline bool run_show(VirtualHost& host) {
    Driver driver(host, host);
    driver.set_log(host.sink());
    try {
        LEAF_POL::Main(driver, host);
    } catch (const EndOfShow&) {
        return true;
    }
    return false;
}

// One pass drawn on the settings the pass before it leaves (olive ForeColor, solid
// fill, width 1), with its lines and circles picked out.
class PassTest : public ::testing::Test {
protected:
    void draw(void (*pass)(DiziRar8&), std::int16_t draw_style) {
        show.window.ForeColor = 0x808000;
        show.window.FillStyle = 0;
        show.window.DrawStyle = draw_style;
        show.window.DrawWidth = 1;
        pass(show.window);
        lines = show.recording.of_kind(Call::Kind::Line);
        circles = show.recording.of_kind(Call::Kind::Circle);
    }
    ShowUnderTest show;
    std::vector<Call> lines, circles;
};

// One letter per call, in order: R random, B backcolor, L line, C circle, S pset,
// P pump, T timeout, W waitabit, Z pause; the rest are left out. A short view for
// asserting on a few calls; the trace model checks whole passes call by call.
inline std::string skeleton(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& call : calls) {
        switch (call.kind) {
            case Call::Kind::Random:
                out += 'R';
                break;
            case Call::Kind::BackColor:
                out += 'B';
                break;
            case Call::Kind::Line:
                out += 'L';
                break;
            case Call::Kind::Circle:
                out += 'C';
                break;
            case Call::Kind::PSet:
                out += 'S';
                break;
            case Call::Kind::Pump:
                out += 'P';
                break;
            case Call::Kind::TimeOut:
                out += 'T';
                break;
            case Call::Kind::WaitABit:
                out += 'W';
                break;
            case Call::Kind::Pause:
                out += 'Z';
                break;
            default:
                break;
        }
    }
    return out;
}

// How many times `part` occurs in `text`, overlaps included.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What is drawn between one wait and the next, as the screen shows it: for each wait,
// the letters of the drawing calls since the one before.
inline std::vector<std::string> drawn_between_waits(const std::vector<Call>& calls) {
    std::vector<std::string> out(1);
    for (const char c : skeleton(calls)) {
        if (c == 'T' || c == 'W' || c == 'Z') {
            out.emplace_back();
        } else if (c == 'L' || c == 'C' || c == 'S' || c == 'B') {
            out.back() += c;
        }
    }
    return out;
}

}  // namespace dizirar8
