// The labels' text as Cairo draws it: the font opened ahead, and a label's coverage.
// Shared by the painter's Cairo build and the captions' module, which makes the masks
// for the show's own program in a process of its own.
#pragma once

#include <string_view>

#include "platform/painter/painter.h"

namespace dizirar8 {

// Finds and opens `family` at `pixels` high, so that the first text drawn in it need not.
void cairo_load_font(std::string_view family, bool bold, double pixels);

// `text` in `family` at `pixels` high, its top-left corner (the top of the font's ascent)
// at (dx, dy) within the first pixel, as Cairo draws it on pixel memory: its coverage
// alone. Empty where nothing is drawn.
TextMask cairo_text_mask(std::string_view text, std::string_view family, bool bold, double pixels, double dx,
                         double dy);

}  // namespace dizirar8
