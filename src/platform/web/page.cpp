// The calls into the page: each forwards to the page's own script (page.js), which
// keeps everything that is the browser's.
#include "platform/web/page.h"

#include <emscripten.h>

#include <string>

namespace {

// clang-format off
EM_JS(void, web_size, (double* css_w, double* css_h, int* px_w, int* px_h), {
    Module.page.size(css_w, css_h, px_w, px_h);
});
EM_JS(void, web_resize_canvas, (int w, int h), { Module.page.resizeCanvas(w, h); });
EM_JS(void, web_put, (const void* rgba, int x, int y, int w, int h), { Module.page.put(rgba, x, y, w, h); });
// The return value is the event's kind and the position comes back through the two addresses, so
// one call takes one whole event.
EM_JS(int, web_next_input, (double* x, double* y), { return Module.page.nextInput(x, y); });
EM_JS(int, web_hidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, web_show_cursor, (int shown), { Module.page.showCursor(shown != 0); });
EM_JS(void, web_shown, (), { Module.page.shown(); });
EM_JS(void, web_ended, (), { Module.page.ended(); });
EM_JS(int, web_take_play, (), { return Module.page.takePlay() ? 1 : 0; });
EM_JS(double, web_now_ms, (), { return performance.now(); });
// Local time of day with its fraction: 01:02:03.5 gives 3600 + 120 + 3.5 = 3723.5. It drops to 0
// at midnight, so it cannot measure a wait.
EM_JS(double, web_seconds_of_day, (), {
    const d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
});
EM_JS(int, web_fixed_seed, (unsigned* seed), { return Module.page.fixedSeed(seed); });
EM_JS(int, web_tracing, (), { return Module.page.tracing ? 1 : 0; });
EM_JS(void, web_draw_text, (const char* text, const char* font, double dx, double dy, int* box), {
    Module.page.drawText(UTF8ToString(text), UTF8ToString(font), dx, dy, box);
});
EM_JS(void, web_take_text, (void* into), { Module.page.takeText(into); });
// clang-format on

}  // namespace

namespace dizirar8::page {

Size size() {
    Size s;
    web_size(&s.css_width, &s.css_height, &s.pixel_width, &s.pixel_height);
    return s;
}

void resize_canvas(int width, int height) {
    web_resize_canvas(width, height);
}

void put(const std::uint8_t* rgba, int x, int y, int width, int height) {
    web_put(rgba, x, y, width, height);
}

Input next_input() {
    Input input;
    const int kind = web_next_input(&input.x, &input.y);
    // The script's numbers follow the order of Input::Kind (None 0, Key 1, Button 2, Move 3), so a
    // reordered enum needs the script changed too. A number outside that range leaves the kind
    // None, which callers read as an empty queue.
    if (kind >= 0 && kind <= 3) input.kind = static_cast<Input::Kind>(kind);
    return input;
}

bool hidden() {
    return web_hidden() != 0;
}

void show_cursor(bool shown) {
    web_show_cursor(shown ? 1 : 0);
}

void shown() {
    web_shown();
}

void ended() {
    web_ended();
}

bool take_play() {
    return web_take_play() != 0;
}

double now_ms() {
    return web_now_ms();
}

double seconds_of_day() {
    return web_seconds_of_day();
}

bool fixed_seed(std::uint32_t& seed) {
    unsigned value = 0;
    // Without a seed the caller's variable is left as it was.
    if (web_fixed_seed(&value) == 0) return false;
    seed = value;
    return true;
}

bool tracing() {
    return web_tracing() != 0;
}

TextBox draw_text(std::string_view text, std::string_view font, double dx, double dy) {
    // A string_view need not end in a zero byte, which UTF8ToString reads up to, hence the copies.
    const std::string t(text), f(font);
    // The script fills these in the order width, height, left, top; left at zero they read as an
    // empty picture.
    int box[4] = {0, 0, 0, 0};
    web_draw_text(t.c_str(), f.c_str(), dx, dy, box);
    return TextBox{box[0], box[1], box[2], box[3]};
}

// The buffer's size is not passed on: it must hold width * height bytes of the box that the last
// draw_text returned.
void take_text(std::uint8_t* coverage) {
    web_take_text(coverage);
}

}  // namespace dizirar8::page
