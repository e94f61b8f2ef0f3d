// A window on a real window system: the window the show asks for, and why the show
// could not go on when it could not (the window could not be made, the display went
// away), which the program reports as it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

namespace dizirar8 {

class ScreenWindow : public PlatformWindow {
public:
    // In one line; empty while nothing has failed. The show ends as if the window had
    // closed when something does.
    virtual const std::optional<std::string>& failure() const = 0;
};

}  // namespace dizirar8
