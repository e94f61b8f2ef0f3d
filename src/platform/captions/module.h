// What the captions' module exports: plain C, so that the program and the module share
// no C++ runtime.
#pragma once

#include <cstddef>

extern "C" {

// Loads the font configuration quietly; what the font library said of it (a line,
// empty when nothing) into `said`, `size` bytes at most with its end.
typedef void (*Dizirar8CaptionsLoad)(char* said, std::size_t size);
// Finds and opens the font.
typedef void (*Dizirar8CaptionsFont)(const char* family, int bold, double pixels);
// Draws `text`: the box of its mask into `box` (left, top, width, height), its
// coverage into `*coverage` (from malloc, width x height bytes; null when empty).
typedef void (*Dizirar8CaptionsMask)(const char* text, const char* family, int bold, double pixels, double dx,
                                     double dy, int box[4], unsigned char** coverage);
}

// The names they are exported by.
#define DIZIRAR8_CAPTIONS_LOAD "dizirar8_captions_load"
#define DIZIRAR8_CAPTIONS_FONT "dizirar8_captions_font"
#define DIZIRAR8_CAPTIONS_MASK "dizirar8_captions_mask"
