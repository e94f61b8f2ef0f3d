// A show window on the virtual host with every call recorded, and a way to run its
// passes one at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/dizirar8.h"
#include "surface/virtual/recording.h"
#include "surface/virtual/virtual_host.h"

namespace dizirar8 {

struct ShowProbe {
    static void GrowVines(DiziRar8& w) { w.GrowVines(); }
    static void DrawFlower(DiziRar8& w) { w.DrawFlower(); }
    static void DrawBigHeart(DiziRar8& w) { w.DrawBigHeart(); }
    static void DrawHeartRing(DiziRar8& w) { w.DrawHeartRing(); }
};

// A loaded, shown window with the generator seeded, ready for a pass.
struct ShowUnderTest {
    explicit ShowUnderTest(VirtualHost::Options options = {}) : host(options), window(host, host, state) {
        host.set_sink(&recording);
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
    SceneState state;
    DiziRar8 window;
};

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
    // Every pass leaves a solid fill and a dotted width-1 pen; the colours are its own.
    void expect_left_drawing(Rgb fore, Rgb fill) const {
        const DiziRar8& w = show.window;
        EXPECT_EQ(w.ForeColor, fore);
        EXPECT_EQ(w.FillStyle, 0);
        EXPECT_EQ(w.DrawStyle, kDotted);
        EXPECT_EQ(w.DrawWidth, 1);
        EXPECT_EQ(w.FillColor, fill);
    }
    ShowUnderTest show;
    std::vector<Call> lines, circles;
};

// One letter per call, in order: R random, B backcolor, L line, C circle, S pset,
// P pump, T timeout, W waitabit, Z pause; the rest are left out.
inline std::string skeleton(const std::vector<Call>& calls, std::size_t from = 0,
                            std::size_t to = static_cast<std::size_t>(-1)) {
    std::string out;
    for (std::size_t i = from; i < calls.size() && i < to; ++i) {
        switch (calls[i].kind) {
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

inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The expected shape of each pass, call by call.
inline std::string flower_skeleton() {
    return "R" + repeat(repeat("RCCPTP", 7) + "P", 3) + "RRC";
}
inline std::string vine_pass_skeleton() {
    return repeat("P", 36) + repeat("PRR" + repeat("RLLTCCT", 7) + "PT" + flower_skeleton(), 50);
}
inline std::string big_heart_skeleton() {
    return "CW" + repeat("LPLP", 158) + "PT" + "RTTT" + repeat("RC", 7) + "PRRC" + "TTTTTP";
}
inline std::string heart_ring_skeleton() {
    return "SP" + repeat("P" + repeat("LPLP", 32) + "T" + "R" + repeat("RCTP", 7) + "RRCT", 8) + "PZ";
}

}  // namespace dizirar8
