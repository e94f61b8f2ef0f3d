// The watcher's end-to-end fixture on X11: the show fixture's Xvfb, the real
// dizirar8-idle beside the real show (or a stand-in show in a folder of its own), a
// private session bus on demand, and the holders that keep the show off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "idle/idle_helpers.h"
#include "show_fixture.h"

namespace e2e {

// A running watcher and the file that collects what it says.
struct Watched {
    Process process;
    std::string stderr_path;
};

class IdleTest : public ShowTest {
protected:
    void TearDown() override;

    // Starts dizirar8-idle --verbose with `args`, just after input, so that its timeout
    // counts from the start; `binary` is another copy of it.
    Watched& start_watcher(const std::vector<std::string>& args, const Environment& env,
                           const std::string& binary = IDLE_BINARY);
    // A private session bus; its address goes into `env`.
    void start_bus(Environment& env);
    // Starts the holder in `mode` (holder.cpp) and waits until it holds.
    Process& start_holder(const std::string& mode, const Environment& env);

    // Whether `env` names the bus that start_bus made.
    bool own_bus(const Environment& env) const;
    // No window of the show on the display for all of `duration`.
    void expect_no_show_for(milliseconds duration);
    // The show's window comes within `timeout`: how long it took.
    milliseconds expect_show_within(milliseconds timeout);
    // A folder holding a copy of the watcher and, beside it, a stand-in show that
    // runs `script` (sh) and logs each start in `starts`; the copy's path.
    std::string watcher_beside_stand_in(const std::string& script, std::string& starts);

    std::vector<std::unique_ptr<Watched>> m_watchers;
};

}  // namespace e2e
