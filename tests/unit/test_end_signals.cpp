// The end signals: noted once, the program ended by the one that came once it has
// tidied up, a second one ending it at once, and the waits they cut short. Each case
// runs in a child of its own: the handlers are for the whole process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "platform/posix/end_signals.h"

namespace dizirar8 {
namespace {

// The child's status when it got through the case without being ended.
constexpr int kRanOn = 7;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

TEST(EndSignals, EndTheProgramByTheSignalThatCame) {
    const struct {
        const char* name;
        std::function<void()> run;
        int ended_by;  // 0: not ended by a signal
    } cases[] = {
        {"noted, the pipe readable, then ended by it at the end",
         [] {
             if (!EndSignals::install() || readable(EndSignals::fd())) return;
             ::raise(SIGINT);
             if (!EndSignals::received() || EndSignals::which() != SIGINT || !readable(EndSignals::fd()))
                 return;
             EndSignals::end_by_signal();
         },
         SIGINT},
        {"the first one is the one that ends it",
         [] {
             EndSignals::install();
             ::raise(SIGHUP);
             ::signal(SIGTERM, SIG_IGN);  // what a second one would find
             ::raise(SIGTERM);
             EndSignals::end_by_signal();
         },
         SIGHUP},
        {"a second one during the tidy-up ends it at once",
         [] {
             EndSignals::install();
             ::raise(SIGTERM);
             ::raise(SIGINT);
         },
         SIGINT},
        {"without a signal the end is the program's own",
         [] {
             EndSignals::install();
             EndSignals::end_by_signal();
         },
         0},
        {"while ending at once, a signal ends it there",
         [] {
             EndSignals::install();
             EndSignals::end_at_once(true);
             ::raise(SIGTERM);
         },
         SIGTERM},
        {"ending at once, turned on after a signal, ends it then",
         [] {
             EndSignals::install();
             ::raise(SIGHUP);
             EndSignals::end_at_once(true);
         },
         SIGHUP},
        {"ending at once turned off again: noted only",
         [] {
             EndSignals::install();
             EndSignals::end_at_once(true);
             EndSignals::end_at_once(false);
             ::raise(SIGTERM);
             if (!EndSignals::received()) ::_exit(1);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ended_by != 0) {
            EXPECT_EXIT(
                {
                    c.run();
                    ::_exit(kRanOn);
                },
                ::testing::KilledBySignal(c.ended_by), "");
        } else {
            EXPECT_EXIT(
                {
                    c.run();
                    ::_exit(kRanOn);
                },
                ::testing::ExitedWithCode(kRanOn), "");
        }
    }
}

TEST(EndSignals, ShutTheConnectionTheyAreToldOf) {
    // The socket a library would wait on: the other end sees it shut once a signal came,
    // before it or after it was named; once cleared, it is left alone.
    const struct {
        const char* name;
        bool signal_first;
        bool cleared;
        bool shut;
    } cases[] = {
        {"named, then a signal", false, false, true},
        {"a signal, then named", true, false, true},
        {"named and cleared, then a signal", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                int pair[2];
                if (!EndSignals::install() || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) ::_exit(1);
                if (c.signal_first) ::raise(SIGTERM);
                EndSignals::cut_on_signal(pair[0]);
                if (c.cleared) EndSignals::cut_on_signal(-1);
                if (!c.signal_first) ::raise(SIGTERM);
                char byte;
                const bool shut = readable(pair[1]) && ::recv(pair[1], &byte, 1, MSG_DONTWAIT) == 0;
                ::_exit(shut == c.shut ? kRanOn : 2);
            },
            ::testing::ExitedWithCode(kRanOn), "");
    }
}

}  // namespace
}  // namespace dizirar8
