// The font configuration that the captions' text is found through, loaded while the
// program still has descriptors to spare.
#pragma once

#include <string>

namespace dizirar8 {

// Loads the font configuration now, with what the font library says caught: left to
// the first caption, it would load once the display's connection and the lock hold
// descriptors, and a program started with few would find the library's complaint on
// standard error, a line that is not the program's own. Its words in one line, if it
// complained; empty when it did not, or when no descriptor was free to catch them
// (then nothing is loaded yet).
std::string load_fonts_quietly();

}  // namespace dizirar8
