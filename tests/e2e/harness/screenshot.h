// Pictures a test saw, kept for a person to look at.
#pragma once

#include <string>

#include "harness/picture.h"

namespace e2e {

// Writes the picture to the build tree's screenshot folder as NAME.png, prints its path
// and records it on the running test; returns the path.
std::string save_screenshot(const Picture& picture, const std::string& name);

}  // namespace e2e
