// The watcher's end-to-end fixture (see idle_fixture.h).
#include "idle/idle_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace e2e {

void IdleTest::TearDown() {
    if (HasFailure()) {
        for (const auto& watcher : m_watchers) std::cerr << "dizirar8-idle said:\n" << read_file(watcher->stderr_path);
    }
    // The watchers before the helpers (the bus among them) and the server.
    m_watchers.clear();
    ShowTest::TearDown();
}

Watched& IdleTest::start_watcher(const std::vector<std::string>& args, const Environment& env,
                                 const std::string& binary) {
    xdotool({"mousemove_relative", "--", "1", "1"});
    const std::string stem = m_dir->path() + "/idle-" + std::to_string(m_watchers.size());
    std::vector<std::string> argv{binary, "--verbose"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_watchers.push_back(
        std::make_unique<Watched>(Watched{Process(argv, env, Redirect{stem + ".out", stem + ".err"}), stem + ".err"}));
    return *m_watchers.back();
}

void IdleTest::start_bus(Environment& env) {
    const std::string address_file = m_dir->path() + "/bus-address";
    const std::string address = "unix:path=" + m_dir->path() + "/bus";
    m_helpers.push_back(std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"},
        env, Redirect{address_file, m_dir->path() + "/bus.err"}));
    if (!wait_for_text(address_file, "unix:", k_window_timeout)) throw std::runtime_error("dbus-daemon did not start");
    env["DBUS_SESSION_BUS_ADDRESS"] = address;
}

Process& IdleTest::start_holder(const std::string& mode, const Environment& env) {
    const std::string out = m_dir->path() + "/holder-" + mode + "-" + std::to_string(m_helpers.size());
    m_helpers.push_back(std::make_unique<Process>(std::vector<std::string>{IDLE_HOLDER_BINARY, mode}, env,
                                                  Redirect{out + ".out", out + ".err"}));
    if (!wait_for_text(out + ".out", "holding", k_window_timeout)) {
        throw std::runtime_error("the holder did not hold: " + read_file(out + ".err"));
    }
    return *m_helpers.back();
}

bool IdleTest::wait_for_text(const std::string& path, const std::string& text, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (read_file(path).find(text) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        sleep_for(milliseconds(20));
    }
    return true;
}

int IdleTest::count(const std::string& path, const std::string& text) {
    const std::string content = read_file(path);
    int n = 0;
    for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size())) ++n;
    return n;
}

void IdleTest::expect_no_show_for(milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        ASSERT_TRUE(m_x->windows_named(k_title).empty()) << "a show started";
        sleep_for(milliseconds(50));
    }
}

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
