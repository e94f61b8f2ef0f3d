// How the show's window looks before anything is drawn, and which of its waits is
// under way: what the show hands the driver, and the driver its backend.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/colour.h"

namespace dizirar8 {

// A text label on the window, placed in twips (15 to a logical unit) from the canvas's
// top-left corner by its own top-left corner.
struct Label {
    std::string_view text;
    Rgb color = 0;
    int left_twips = 0, top_twips = 0;
};

// The labels' font: a family name as the system's font matching understands it, and
// its size in logical pixels (points at 96 dots per inch).
struct LabelFont {
    std::string_view family;
    double pixels = 13.0;
    bool bold = false;
};

// How the window looks apart from what the show draws: its caption, the identity a
// desktop knows it by, and its labels, drawn in order (the last on top).
struct WindowDesign {
    std::string_view caption;
    std::string_view class_name;  // what the desktop groups and matches the window by
    std::span<const Label> labels;
    LabelFont label_font;
};

// The show's three waits: TimeOut handles no events, the other two do.
enum class Wait { TimeOut, WaitABit, Pause };

}  // namespace dizirar8
