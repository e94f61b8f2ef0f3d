// The frameworks' fixture (see framework_fixture.h).
#include "framework_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

namespace e2e {

// Finds the processes under the test's helpers by walking their descendants, judges the screen
// from screenshots, and at the end stops and kills the gathered processes before
// ShowTest::TearDown runs. The waits poll against a deadline and look at the condition before they
// give up, so one that already holds passes at once. The pids are gathered before the first
// SIGKILL, because a child whose parent has died is handed to another parent and would no longer
// be found under the helper.
void FrameworkTest::TearDown() {
    // Stopped first, so that no daemon starts a program again in between, and twice,
    // for one started between the listing and the stop.
    std::vector<pid_t> started;
    for (int round = 0; round < 2; ++round) {
        for (const auto& helper : m_helpers) {
            started.push_back(helper->pid());
            for (const pid_t pid : descendants(helper->pid())) started.push_back(pid);
        }
        for (const pid_t pid : started) ::kill(pid, SIGSTOP);
    }
    for (const pid_t pid : started) ::kill(pid, SIGKILL);
    ShowTest::TearDown();
}

std::string FrameworkTest::copy_program(const std::string& dir) {
    const std::string path = dir + "/dizirar8";
    std::filesystem::copy_file(DIZIRAR8_BINARY, path);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Can return more than `count` pids, since it waits for at least that many.
std::vector<pid_t> FrameworkTest::wait_for_programs(const Process& daemon, std::size_t count) {
    const auto deadline = Clock::now() + k_window_timeout;
    for (;;) {
        auto found = descendants(daemon.pid(), "dizirar8");
        if (found.size() >= count) return found;
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the framework started " + std::to_string(found.size()) + " of " +
                                     std::to_string(count) + " copies of dizirar8");
        }
        sleep_for(milliseconds(50));
    }
}

bool FrameworkTest::wait_for_end(pid_t pid, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!ended(pid)) {
        if (Clock::now() >= deadline) return false;
        sleep_for(milliseconds(10));
    }
    return true;
}

void FrameworkTest::expect_vines(XConnection& x, const std::string& name) {
    const auto deadline = Clock::now() + k_window_timeout;
    Picture seen = x.screenshot();
    // An olive minimum of 0 is met by any picture, so this asks for a palette background and 500
    // green pixels, or a green background.
    while (!shows_vines(seen, 0, 500) && Clock::now() < deadline) {
        sleep_for(milliseconds(100));
        seen = x.screenshot();
    }
    EXPECT_TRUE(shows_vines(seen, 0, 500)) << "no vines on the screen: background " << seen.most_common()
                                           << ", " << seen.count(k_green) << " green pixels";
    if (HasFailure()) save_screenshot(seen, name);
}

void FrameworkTest::expect_still_drawing(XConnection& x) {
    const Picture first = x.screenshot();
    const auto deadline = Clock::now() + milliseconds(8000);
    // One changed pixel is enough, and so is a new screen size, for which difference() returns
    // 1.0.
    while (x.screenshot().difference(first) == 0.0) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the screen did not change for 8 s";
            return;
        }
        sleep_for(milliseconds(200));
    }
}

}  // namespace e2e
