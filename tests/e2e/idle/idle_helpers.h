// What the watcher's end-to-end tests share on every display: files read back, a
// private session bus, the holders that keep a show off.
#pragma once

#include <memory>
#include <string>

#include "harness/process.h"

namespace e2e {

// Waits until the file at `path` holds `text`; false at `timeout`.
bool wait_for_text(const std::string& path, const std::string& text, milliseconds timeout);
// How often `text` stands in the file at `path`.
int count(const std::string& path, const std::string& text);
// A private session bus in `dir`; its address goes into `env`.
std::unique_ptr<Process> start_private_bus(const std::string& dir, Environment& env);
// The environment of a desktop started for a test in `dir`: the tests' own, with a
// runtime folder and a home of its own (configuration and cache inside) and none of the
// user's session bus. Throws when the folders cannot be made.
Environment private_desktop_environment(const std::string& dir);
// The holder in `mode` (holder.cpp), once it holds.
std::unique_ptr<Process> start_holder(const std::string& dir, const std::string& mode,
                                      const Environment& env);
// The watcher's environment: that of a test, with the session bus only when the test
// made one, never a bus the tests run in.
Environment watcher_environment(Environment env, bool own_bus);

}  // namespace e2e
