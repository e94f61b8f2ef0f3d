// What the backend asks of the page around it (page.js): its size, its input, the
// pixels put on its canvas, its cursor, its text and the state of the show as the
// page shows it. Every call returns at once; none waits.
#pragma once

#include <cstdint>
#include <string_view>

namespace dizirar8::page {

// An input event the page took while the show was playing.
struct Input {
    enum class Kind { None, Key, Button, Move };
    Kind kind = Kind::None;
    double x = 0, y = 0;  // in the page's units from its top-left corner (Button, Move)
};

// The page's size in its own units and in device pixels.
struct Size {
    double css_width = 0, css_height = 0;
    int pixel_width = 0, pixel_height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

Size size();
// The canvas made `width` x `height` device pixels (it then shows nothing).
void resize_canvas(int width, int height);
// `width` x `height` pixels of 8-bit R, G, B, A in a row, put on the canvas at (x, y).
void put(const std::uint8_t* rgba, int x, int y, int width, int height);
Input next_input();
bool hidden();
void show_cursor(bool shown);
// The show is on the page from now on: the moment its clock starts.
void shown();
// The show has ended: full screen left, the cursor back, the line to play again shown.
void ended();
// Whether the show is to be played (at first, and again once asked for); takes the wish.
bool take_play();
// Milliseconds on the page's monotonic clock, and seconds since local midnight.
double now_ms();
double seconds_of_day();
// The page's ?seed, when one was given as a whole number; ?trace.
bool fixed_seed(std::uint32_t& seed);
bool tracing();

// `text` in the CSS font `font` drawn white on nothing, its top-left corner (the top of
// the font's ascent) at (dx, dy) within the first pixel: the size of the picture and
// where its top-left corner lies from the text's, then its coverage, one byte a pixel.
struct TextBox {
    int width = 0, height = 0, left = 0, top = 0;
};
TextBox draw_text(std::string_view text, std::string_view font, double dx, double dy);
void take_text(std::uint8_t* coverage);

}  // namespace dizirar8::page
