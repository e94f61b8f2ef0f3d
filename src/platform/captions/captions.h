// The labels' masks for the show's own program, made by Cairo in a process of its own:
// a child forked at the start loads the captions' module (installed beside the
// program, found from the program's own folder) and answers through a socket, so that
// Cairo, the fonts and their libraries never come into the process that runs the
// show. A child serves one batch of masks and ends; the next batch starts another.
// Where no child can be started, or the program may open so few files that a socket
// for one could cost it its connection, the module is loaded here instead (at the start,
// while descriptors are free, with what the font library says caught); where the module
// cannot be loaded, the show runs without its captions and says so once.
#pragma once

#include <span>
#include <vector>

#include "platform/painter/painter.h"
#include "platform/window.h"

namespace dizirar8::captions {

// Starts the child now, so that it has the fonts by the time the show asks: before
// anything else holds descriptors.
void start();
// Has `font` found and opened before anything is on the screen; returns at once when
// an end signal comes meanwhile.
void load_font(const LabelFont& font);
// The masks of `orders` (empty ones after an end signal, or without the module).
std::vector<TextMask> draw(std::span<const TextOrder> orders);
// Ends the child, if one runs, and reaps it.
void stop();

}  // namespace dizirar8::captions
