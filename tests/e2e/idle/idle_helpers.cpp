// The watcher tests' shared helpers (see idle_helpers.h).
#include "idle/idle_helpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace e2e {

// Searches the whole file each time, so text written before the call counts too. The file is read
// before the clock is checked, so even a zero timeout gets one look.
bool wait_for_text(const std::string& path, const std::string& text, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (read_file(path).find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        sleep_for(milliseconds(20));
    }
    return true;
}

int count(const std::string& path, const std::string& text) {
    const std::string content = read_file(path);
    int n = 0;
    // Goes on after the end of each match, so overlaps are not counted: "aa" stands twice in
    // "aaaa". `text` must not be empty, or the search would never advance.
    for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
        ++n;
    return n;
}

// The daemon prints its address on standard output once it listens, and the redirect puts that in
// bus-address, so waiting for "unix:" there means clients can connect. `env` gets the address only
// after that; on failure it is left as it was.
std::unique_ptr<Process> start_private_bus(const std::string& dir, Environment& env) {
    const std::string address_file = dir + "/bus-address";
    const std::string address = "unix:path=" + dir + "/bus";
    auto bus =
        std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                           "--address=" + address, "--print-address=1"},
                                  env, Redirect{address_file, dir + "/bus.err"});
    if (!wait_for_text(address_file, "unix:", milliseconds(10000))) {
        throw std::runtime_error("dbus-daemon did not start: " + read_file(dir + "/bus.err"));
    }
    env["DBUS_SESSION_BUS_ADDRESS"] = address;
    return bus;
}

Environment private_desktop_environment(const std::string& dir) {
    const std::string runtime = dir + "/run", home = dir + "/home";
    for (const std::string& folder : {runtime, home}) {
        // An existing folder is an error too, so this works once for each `dir`.
        if (mkdir(folder.c_str(), 0700) != 0) {
            throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
        }
    }
    Environment env = clean_environment();
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    env["XDG_RUNTIME_DIR"] = runtime;
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    env["XDG_CACHE_HOME"] = home + "/.cache";
    return env;
}

std::unique_ptr<Process> start_holder(const std::string& dir, const std::string& mode,
                                      const Environment& env) {
    // Counts across the whole test process, so two holders in the same mode get separate files and
    // an earlier "holding" cannot satisfy the wait below.
    static int started = 0;
    const std::string out = dir + "/holder-" + mode + "-" + std::to_string(++started);
    auto holder = std::make_unique<Process>(std::vector<std::string>{IDLE_HOLDER_BINARY, mode}, env,
                                            Redirect{out + ".out", out + ".err"});
    // Only modes that say "holding" fit here: mutter-key says "typed" and would end in the throw.
    // With dbus-uninhibit the caller has about 3 s before the hold is released.
    if (!wait_for_text(out + ".out", "holding", milliseconds(10000))) {
        throw std::runtime_error("the holder did not hold: " + read_file(out + ".err"));
    }
    return holder;
}

// `env` is a copy, so the caller's keeps its bus address.
Environment watcher_environment(Environment env, bool own_bus) {
    if (!own_bus) env.erase("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

}  // namespace e2e
