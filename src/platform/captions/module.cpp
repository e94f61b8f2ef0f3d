// The captions' module: the labels' text drawn by Cairo, loaded by the show's own
// program in a child of its own (captions.cpp), never in the process that runs the show
// unless no child can be had.
#include "platform/captions/module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/painter/cairo_text.h"
#include "platform/painter/fonts.h"

extern "C" {

__attribute__((visibility("default"))) void dizirar8_captions_load(char* said, std::size_t size) {
    const std::string words = dizirar8::load_fonts_quietly();
    if (size == 0) return;
    const std::size_t n = std::min(words.size(), size - 1);
    std::memcpy(said, words.data(), n);
    said[n] = '\0';
}

__attribute__((visibility("default"))) void dizirar8_captions_font(const char* family, int bold,
                                                                   double pixels) {
    dizirar8::cairo_load_font(family, bold != 0, pixels);
}

__attribute__((visibility("default"))) void dizirar8_captions_mask(const char* text, const char* family,
                                                                   int bold, double pixels, double dx,
                                                                   double dy, int box[4],
                                                                   unsigned char** coverage) {
    const dizirar8::TextMask made = dizirar8::cairo_text_mask(text, family, bold != 0, pixels, dx, dy);
    box[0] = made.left;
    box[1] = made.top;
    box[2] = made.width;
    box[3] = made.height;
    *coverage = nullptr;
    if (made.coverage.empty()) return;
    *coverage = static_cast<unsigned char*>(std::malloc(made.coverage.size()));
    if (*coverage == nullptr) {
        box[2] = box[3] = 0;
        return;
    }
    std::memcpy(*coverage, made.coverage.data(), made.coverage.size());
}
}
