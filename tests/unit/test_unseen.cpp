// What tells the X11 backend that nobody can see its window, and when somebody can
// again: the covers counted together, the way back reported once; and the kernel's
// signal that says the connection has something to read, with no read to find out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/posix/readable_signal.h"
#include "platform/x11/sight.h"

namespace dizirar8 {
namespace {

using Cover = Sight::Cover;

TEST(Sight, ComesBackOnlyOnceEveryCoverIsGoneAndSaysSoOnce) {
    const struct {
        Cover cover;
        bool on;
        bool seen;      // after this step
        bool returned;  // taken after this step
    } steps[] = {
        {Cover::Unmapped, false, true, false},  // a cover that never was: no way back
        {Cover::Saver, true, false, false},     // the server's saver comes on
        {Cover::Obscured, true, false, false},  // and a window covers the show's
        {Cover::Saver, false, false, false},    // the saver goes, the window stays
        {Cover::Saver, false, false, false},    // told twice
        {Cover::Obscured, false, true, true},   // the last cover goes
        {Cover::Obscured, false, true, false},  // told again: nothing new
        {Cover::MonitorsOff, true, false, false}, {Cover::Unmapped, true, false, false},
        {Cover::Unmapped, false, false, false},   {Cover::MonitorsOff, false, true, true},
    };
    Sight sight;
    EXPECT_TRUE(sight.seen());
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        sight.set(step.cover, step.on);
        EXPECT_EQ(sight.seen(), step.seen);
        EXPECT_EQ(sight.covered_by(step.cover), step.on);
        EXPECT_EQ(sight.returned(), step.returned);
        EXPECT_EQ(sight.take_return(), step.returned);
        EXPECT_FALSE(sight.take_return());
    }
}

TEST(Sight, CoveredAgainBeforeThePushForgetsTheWayBack) {
    Sight sight;
    sight.set(Cover::Saver, true);
    sight.set(Cover::Saver, false);
    sight.set(Cover::Obscured, true);
    EXPECT_FALSE(sight.returned());
    sight.set(Cover::Obscured, false);
    EXPECT_TRUE(sight.take_return());
}

// Whether the signal's note is there within a generous while.
bool noted_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ReadableSignal::pending()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ReadableSignal, NotesWhatComesInAndNothingElse) {
    const struct {
        const char* name;
        bool watched;
        bool (*peer)(int& fd);  // what the other end does
        bool noted;
    } cases[] = {
        {"data", true, [](int& fd) { return ::write(fd, "x", 1) == 1; }, true},
        {"the other end gone", true,
         [](int& fd) {
             const bool closed = ::close(fd) == 0;
             fd = -1;
             return closed;
         },
         true},
        {"nothing", true, [](int&) { return true; }, false},
        {"data, no longer watched", false, [](int& fd) { return ::write(fd, "x", 1) == 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ASSERT_TRUE(ReadableSignal::watch(fds[0]));
        // Before watching, nothing is known: a read is due.
        EXPECT_TRUE(ReadableSignal::take());
        EXPECT_FALSE(ReadableSignal::pending());
        if (!c.watched) ReadableSignal::unwatch(fds[0]);
        ASSERT_TRUE(c.peer(fds[1]));
        EXPECT_EQ(noted_within(std::chrono::milliseconds(c.noted ? 2000 : 100)), c.noted);
        EXPECT_EQ(ReadableSignal::take(), c.noted);
        EXPECT_FALSE(ReadableSignal::pending());
        ReadableSignal::unwatch(fds[0]);
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
}

}  // namespace
}  // namespace dizirar8
