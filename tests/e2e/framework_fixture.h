// What the tests under the real screen-saver frameworks share: dizirar8 copied where
// the framework's user can run it, the copies the framework starts, and whether the
// screen goes on changing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "show_fixture.h"

namespace e2e {

class FrameworkTest : public ShowTest {
protected:
    // Kills whatever the frameworks started, at any depth, before the fixture's own end.
    void TearDown() override;

    // Copies the program under test to `dir`/dizirar8, executable by anyone.
    std::string copy_program(const std::string& dir);
    // The copies of dizirar8 that `daemon` started, once there are `count`; throws when
    // they do not come within the window timeout.
    std::vector<pid_t> wait_for_programs(const Process& daemon, std::size_t count);
    // Polls until `pid` has ended; false when it still runs at `timeout`.
    bool wait_for_end(pid_t pid, milliseconds timeout);
    // The screen shows vines now, or does within the window timeout.
    void expect_vines(XConnection& x, const std::string& name);
    // The screen changes within 8 s: longer than the show's 5 s hold.
    void expect_still_drawing(XConnection& x);
};

}  // namespace e2e
