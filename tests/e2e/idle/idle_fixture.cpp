// The watcher's end-to-end fixture (see idle_fixture.h).
#include "idle/idle_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace e2e {

void IdleTest::TearDown() {
    if (HasFailure()) {
        // Each watcher's stderr is read back while the watcher is still held here, since clearing
        // the list also drops the paths.
        for (const auto& watcher : m_watchers)
            std::cerr << "dizirar8-idle said:\n" << read_file(watcher->stderr_path);
    }
    // The watchers before the helpers (the bus among them) and the server.
    m_watchers.clear();
    ShowTest::TearDown();
}

Watched& IdleTest::start_watcher(const std::vector<std::string>& args, const Environment& env,
                                 const std::string& binary) {
    xdotool({"mousemove_relative", "--", "1", "1"});
    // The number is the count before this watcher is added: the first writes idle-0.out and
    // idle-0.err, the second idle-1.
    const std::string stem = m_dir->path() + "/idle-" + std::to_string(m_watchers.size());
    std::vector<std::string> argv{binary, "--verbose"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_watchers.push_back(std::make_unique<Watched>(
        Watched{Process(argv, watcher_environment(env, own_bus(env)), Redirect{stem + ".out", stem + ".err"}),
                stem + ".err"}));
    // The list holds pointers, so this reference stays good when later watchers make it grow,
    // until TearDown clears it.
    return *m_watchers.back();
}

// Tells by the path: start_private_bus puts its socket in the test's folder, so the address
// contains that folder's name. Without the variable the answer is false, and watcher_environment
// then has nothing to pass on.
bool IdleTest::own_bus(const Environment& env) const {
    const auto address = env.find("DBUS_SESSION_BUS_ADDRESS");
    return address != env.end() && address->second.find(m_dir->path()) != std::string::npos;
}

void IdleTest::start_bus(Environment& env) {
    m_helpers.push_back(start_private_bus(m_dir->path(), env));
}

Process& IdleTest::start_holder(const std::string& mode, const Environment& env) {
    m_helpers.push_back(e2e::start_holder(m_dir->path(), mode, watcher_environment(env, own_bus(env))));
    return *m_helpers.back();
}

// Looks every 50 ms, so a window that comes and goes between two looks is missed. The ASSERT
// leaves only this function; the calling test runs on.
void IdleTest::expect_no_show_for(milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        ASSERT_TRUE(m_x->windows_named(k_title).empty()) << "a show started";
        sleep_for(milliseconds(50));
    }
}

// Time counts from this call, not from the watcher's start. After a timeout the test is marked
// failed but still gets the time waited.
milliseconds IdleTest::expect_show_within(milliseconds timeout) {
    const auto start = Clock::now();
    const auto window = m_x->wait_for_viewable(k_title, timeout);
    EXPECT_TRUE(window) << "no show within " << timeout.count() << " ms";
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

std::string IdleTest::watcher_beside_stand_in(const std::string& script, std::string& starts) {
    const std::string folder = m_dir->path() + "/stand-in";
    mkdir(folder.c_str(), 0700);
    starts = folder + "/starts";
    const std::string watcher = folder + "/dizirar8-idle";
    {
        // The inner blocks close both files, which flushes them and lets them be run: Linux
        // refuses to execute a file still open for writing.
        std::ifstream in(IDLE_BINARY, std::ios::binary);
        std::ofstream out(watcher, std::ios::binary);
        out << in.rdbuf();
    }
    {
        std::ofstream show(folder + "/dizirar8");
        show << "#!/bin/sh\necho started >> '" << starts << "'\n" << script << "\n";
    }
    chmod(watcher.c_str(), 0700);
    chmod((folder + "/dizirar8").c_str(), 0700);
    return watcher;
}

}  // namespace e2e
