// dizirar8-idle's decisions without a session: its command line, when the show
// starts, the inhibit table, the choice of idle source and of show, and the
// autostart entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idle/autostart.h"
#include "idle/choice.h"
#include "idle/inhibits.h"
#include "idle/options.h"
#include "idle/watcher.h"

namespace dizirar8::idle {
namespace {

using std::chrono::milliseconds;

// Calls the watcher's decision code directly with plain values, so no desktop session is needed.
// Durations and command lines go in as text and come back parsed or refused. The Watcher is driven
// through play, which feeds it one edge after another and compares the step and the state each
// time, so the order of the rows is part of what is tested. The choice of source and of show takes
// a callback that answers for the system, and the lock names, autostart entries and paths are
// compared as text.
TEST(IdleDuration, ReadsWholeNumbersWithUnits) {
    const struct {
        const char* text;
        long long ms;
    } cases[] = {{"90s", 90'000}, {"10m", 600'000},  {"1h", 3'600'000},       {"1h30m", 5'400'000},
                 {"45", 45'000},  {"2m5s", 125'000}, {"1193h", 4'294'800'000}};
    for (const auto& c : cases) {
        const auto duration = parse_duration(c.text);
        ASSERT_TRUE(duration) << c.text;
        EXPECT_EQ(duration->count(), c.ms) << c.text;
        // Formatting is checked by reading its text back, not by its spelling: 90 s may come out
        // in any form that parses to 90000 ms again.
        EXPECT_EQ(parse_duration(format_duration(*duration)), duration) << c.text;
    }
}

TEST(IdleDuration, RefusesWhatIsNoTimeout) {
    // A number without a unit counts as seconds when it stands alone, as 45 does above, but not
    // after another part, as in 1m30. 1194h is 4298400000 ms, more than an unsigned 32-bit count
    // holds, while the accepted 1193h, 4294800000 ms, still fits.
    for (const char* text :
         {"", "0", "0s", "s", "10x", "-5s", "1.5m", "1m30", "10 m", "1194h", "99999999999999999999"}) {
        EXPECT_FALSE(parse_duration(text)) << '"' << text << '"';
    }
}

// Taking a vector lets the cases write their arguments in braces; the views point at string
// literals, which outlive the parse.
std::variant<IdleOptions, OptionsError> parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

TEST(IdleOptionsTest, TimeoutVerboseAndTheAutostartSwitches) {
    // std::get throws when the variant holds an OptionsError, so a command line refused by mistake
    // fails the test here.
    const auto plain = std::get<IdleOptions>(parse({}));
    EXPECT_EQ(plain.action, IdleOptions::Action::Watch);
    EXPECT_EQ(plain.timeout, k_default_timeout);
    EXPECT_FALSE(plain.verbose);

    const auto given = std::get<IdleOptions>(parse({"--timeout", "90s", "--verbose"}));
    EXPECT_EQ(given.timeout, milliseconds(90'000));
    // Tells a timeout given on the command line from the default, which the value alone could not
    // do when the two are equal.
    EXPECT_TRUE(given.timeout_given);
    EXPECT_TRUE(given.verbose);
    EXPECT_EQ(std::get<IdleOptions>(parse({"--timeout=1h"})).timeout, milliseconds(3'600'000));

    const auto enable = std::get<IdleOptions>(parse({"--enable", "--timeout", "5m"}));
    EXPECT_EQ(enable.action, IdleOptions::Action::Enable);
    EXPECT_EQ(enable.timeout, milliseconds(300'000));
    EXPECT_EQ(std::get<IdleOptions>(parse({"--disable"})).action, IdleOptions::Action::Disable);
    // Help wins even when another action came before it.
    EXPECT_EQ(std::get<IdleOptions>(parse({"--enable", "--help"})).action, IdleOptions::Action::Help);
}

TEST(IdleOptionsTest, MistakesAreUsageErrors) {
    // A timeout goes with --enable but is an error with --disable, and --verbose takes no value.
    const std::vector<std::vector<std::string_view>> cases = {{"--timeout"},
                                                              {"--timeout", "0"},
                                                              {"--timeout=soon"},
                                                              {"--enable", "--disable"},
                                                              {"--disable", "--timeout", "5m"},
                                                              {"--verbose=yes"},
                                                              {"--frobnicate"},
                                                              {"later"}};
    for (const auto& args : cases) {
        EXPECT_TRUE(std::holds_alternative<OptionsError>(parse(args))) << args.front();
    }
}

// The watcher over sequences of edges: the step each one asks for, and the state
// after it.
struct Move {
    // Idle, Active, Lifted and Expired are answered with a step; Started, Refused and Ended only
    // report what became of the show.
    enum Kind { Idle, Active, Started, Refused, Ended, Lifted, Expired } kind;
    Watcher::Step step;
    Watcher::State after;
};

void play(const std::vector<Move>& moves) {
    Watcher watcher;
    int i = 0;
    for (const Move& move : moves) {
        // Stays Nothing for the three reports, whose calls give no step back, so their rows must
        // expect Nothing.
        Watcher::Step step = Watcher::Step::Nothing;
        switch (move.kind) {
            case Move::Idle:
                step = watcher.on_idle();
                break;
            case Move::Active:
                step = watcher.on_active();
                break;
            case Move::Started:
                watcher.on_show_started();
                break;
            case Move::Refused:
                watcher.on_show_refused();
                break;
            case Move::Ended:
                watcher.on_show_ended();
                break;
            case Move::Lifted:
                step = watcher.on_hold_lifted();
                break;
            case Move::Expired:
                step = watcher.on_hold_expired();
                break;
        }
        // Step and state are both compared after every move; a mismatch does not stop the
        // sequence, so later failures may follow from the first one.
        EXPECT_EQ(step, move.step) << "move " << i;
        EXPECT_EQ(watcher.state(), move.after) << "move " << i;
        ++i;
    }
}

using S = Watcher::State;
using St = Watcher::Step;

// Input during the show leaves the state at Showing but is remembered: the first show then ends in
// Active, and the next idle edge starts another. The second show ends with no input before it, so
// the state falls back to Idle until Active comes.
TEST(IdleWatcher, AShowAtEachIdleAfterTheUserCameBack) {
    play({{Move::Idle, St::StartShow, S::Idle},
          {Move::Started, St::Nothing, S::Showing},
          // The key that ends the show is input too, in either order.
          {Move::Active, St::Nothing, S::Showing},
          {Move::Ended, St::Nothing, S::Active},
          {Move::Idle, St::StartShow, S::Idle},
          {Move::Started, St::Nothing, S::Showing},
          {Move::Ended, St::Nothing, S::Idle},
          {Move::Active, St::Nothing, S::Active}});
}

TEST(IdleWatcher, AShowThatEndsWithoutInputWaitsForTheUserToComeBack) {
    play({{Move::Idle, St::StartShow, S::Idle},
          {Move::Started, St::Nothing, S::Showing},
          {Move::Ended, St::Nothing, S::Idle},
          // The source says idle only once per absence: nothing more starts a show.
          {Move::Idle, St::Nothing, S::Idle},
          {Move::Active, St::Nothing, S::Active},
          {Move::Idle, St::StartShow, S::Idle}});
}

// A refused show leaves the watcher Idle, and lifting the hold arms a wait instead of starting the
// show at once. Input cancels that wait, and an expiry that still arrives afterwards must do
// nothing, since the state is Active by then.
TEST(IdleWatcher, AHoldLiftedWaitsAFullTimeoutThatInputCancels) {
    play({{Move::Idle, St::StartShow, S::Idle},
          {Move::Refused, St::Nothing, S::Idle},
          {Move::Lifted, St::ArmHold, S::Holding},
          {Move::Expired, St::StartShow, S::Idle},
          {Move::Refused, St::Nothing, S::Idle},
          {Move::Lifted, St::ArmHold, S::Holding},
          // Lifted again while waiting: the wait starts again.
          {Move::Lifted, St::ArmHold, S::Holding},
          {Move::Active, St::CancelHold, S::Active},
          {Move::Expired, St::Nothing, S::Active},
          // A hold lifted while the user is there changes nothing.
          {Move::Lifted, St::Nothing, S::Active}});
}

// While Showing, every edge played here gives Nothing, even an Idle that follows an Active.
TEST(IdleWatcher, NothingLiftedOrIdleStartsASecondShow) {
    play({{Move::Idle, St::StartShow, S::Idle},
          {Move::Started, St::Nothing, S::Showing},
          {Move::Lifted, St::Nothing, S::Showing},
          {Move::Expired, St::Nothing, S::Showing},
          {Move::Active, St::Nothing, S::Showing},
          {Move::Idle, St::Nothing, S::Showing}});
}

TEST(IdleInhibits, CookiesEndOneByOneOrWithTheirCaller) {
    InhibitTable table;
    const auto a = table.add(":1.5", "player", "playing a video");
    const auto b = table.add(":1.5", "player", "");
    const auto c = table.add(":1.9", "browser", "video call");
    // 0 is kept out of use as a cookie, so remove(0) below can only fail.
    EXPECT_NE(a, 0U);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // Listed in the order they were added; an empty reason leaves out the parentheses.
    EXPECT_EQ(table.describe(), "player (playing a video), player, browser (video call)");
    EXPECT_TRUE(table.remove(b));
    EXPECT_FALSE(table.remove(b));
    EXPECT_FALSE(table.remove(0));
    // The owner still holds through its first cookie, although its second was just removed.
    EXPECT_TRUE(table.holds(":1.5"));
    EXPECT_EQ(table.remove_owner(":1.9"), 1U);
    EXPECT_FALSE(table.holds(":1.9"));
    EXPECT_FALSE(table.empty());
    EXPECT_TRUE(table.remove(a));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.remove_owner(":1.5"), 0U);
}

TEST(IdleChoice, TheFirstSourceOfferedWinsAndNoneAfterItIsAsked) {
    std::vector<SourceKind> asked;
    const auto offering = [&](std::vector<SourceKind> offered) {
        // Cleared for each call, so the checks on asked concern the latest choice alone.
        asked.clear();
        return choose_source([&](SourceKind kind) {
            asked.push_back(kind);
            return std::find(offered.begin(), offered.end(), kind) != offered.end();
        });
    };
    // KdeIdle is offered first in the list, yet ExtIdleNotifier wins: the order of preference is
    // choose_source's own.
    EXPECT_EQ(offering({SourceKind::KdeIdle, SourceKind::ExtIdleNotifier, SourceKind::X11ScreenSaver}),
              SourceKind::ExtIdleNotifier);
    EXPECT_EQ(asked.size(), 1U);
    // GNOME on Wayland: its idle monitor, and no X connection to start Xwayland.
    EXPECT_EQ(offering({SourceKind::MutterIdleMonitor, SourceKind::X11ScreenSaver}),
              SourceKind::MutterIdleMonitor);
    EXPECT_EQ(asked.back(), SourceKind::MutterIdleMonitor);
    EXPECT_EQ(offering({SourceKind::X11ScreenSaver}), SourceKind::X11ScreenSaver);
    EXPECT_EQ(offering({}), std::nullopt);
    // With nothing offered, the search goes through all four asks before it gives up.
    EXPECT_EQ(asked.size(), 4U);
}

TEST(IdleChoice, TheShowBesideTheWatcherBeforeThePath) {
    const auto is = [](std::string wanted) {
        // Answers yes for a single path. The inner lambda copies wanted, because the outer call's
        // parameter is gone by the time it is asked.
        return [wanted](const std::string& path) { return path == wanted; };
    };
    EXPECT_EQ(find_show("/home/me/build/src/dizirar8-idle", is("/home/me/build/src/dizirar8")),
              "/home/me/build/src/dizirar8");
    // The show exists here, but not in the watcher's directory, so the bare name is returned for
    // the search path to resolve.
    EXPECT_EQ(find_show("/usr/bin/dizirar8-idle", is("/usr/local/bin/dizirar8")), "dizirar8");
    EXPECT_EQ(find_show("dizirar8-idle", is("dizirar8")), "dizirar8");
}

TEST(IdleChoice, OneLockFilePerSession) {
    // Each character that is replaced gives one underscore, so the space and the colon before 0
    // give two.
    EXPECT_EQ(lock_file_name("X display :0"), "dizirar8-idle-X_display__0.lock");
    EXPECT_EQ(lock_file_name("Wayland display wayland-1"), "dizirar8-idle-Wayland_display_wayland-1.lock");
    // Dots stay but slashes go, so a display name cannot lead the lock file into another
    // directory.
    EXPECT_EQ(lock_file_name("X display ../../x"), "dizirar8-idle-X_display_.._.._x.lock");
}

TEST(IdleAutostart, TheEntryStartsTheWatcherWithItsTimeout) {
    const std::vector<std::string> command{"/opt/my tools/dizirar8-idle", "--timeout", "5m"};
    const std::string entry = autostart_entry(command);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0U);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    // The newlines at both ends make the match a whole line; only the path, which has a space in
    // it, is quoted.
    EXPECT_NE(entry.find("\nExec=\"/opt/my tools/dizirar8-idle\" --timeout 5m\n"), std::string::npos)
        << entry;
    EXPECT_EQ(entry.find("Hidden"), std::string::npos);
    EXPECT_EQ(entry.find("X-GNOME-Autostart-enabled"), std::string::npos);
    EXPECT_NE(hidden_autostart_entry().find("\nHidden=true\n"), std::string::npos);
}

TEST(IdleAutostart, ExecArgumentsAreQuotedAsTheFormatWants) {
    EXPECT_EQ(quote_exec_argument("/usr/bin/dizirar8-idle"), "/usr/bin/dizirar8-idle");
    EXPECT_EQ(quote_exec_argument("a b"), "\"a b\"");
    // Two layers of escaping: quoting puts a backslash before the dollar sign, and the entry's
    // string format doubles that backslash. By the same steps a single backslash becomes two and
    // then four in the next case.
    EXPECT_EQ(quote_exec_argument("$HOME"), "\"\\\\$HOME\"");
    EXPECT_EQ(quote_exec_argument("back\\slash"), "\"back\\\\\\\\slash\"");
    // A percent sign begins a field code in Exec, so a literal one is doubled.
    EXPECT_EQ(quote_exec_argument("100%"), "\"100%%\"");
}

TEST(IdleAutostart, WhereTheEntriesAre) {
    EXPECT_EQ(user_autostart_path("/x/config", "/home/me"), "/x/config/autostart/dizirar8-idle.desktop");
    // A relative configuration directory is ignored, as if it were unset, and the home directory
    // is used.
    EXPECT_EQ(user_autostart_path("relative", "/home/me"),
              "/home/me/.config/autostart/dizirar8-idle.desktop");
    EXPECT_EQ(user_autostart_path(nullptr, "/home/me"), "/home/me/.config/autostart/dizirar8-idle.desktop");
    // With neither directory known there is no path to give, so the result is empty.
    EXPECT_EQ(user_autostart_path(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(system_autostart_paths(nullptr),
              std::vector<std::string>{"/etc/xdg/autostart/dizirar8-idle.desktop"});
    // The list splits into /a, an empty part, b and /c; the empty and the relative one are
    // dropped, and the others keep their order.
    EXPECT_EQ(system_autostart_paths("/a::b:/c"),
              (std::vector<std::string>{"/a/autostart/dizirar8-idle.desktop",
                                        "/c/autostart/dizirar8-idle.desktop"}));
}

}  // namespace
}  // namespace dizirar8::idle
