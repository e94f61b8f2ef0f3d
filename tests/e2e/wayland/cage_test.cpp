// The show under cage, a kiosk compositor that ignores the output a toplevel asks to be
// full screen on and lays every toplevel over the whole layout, the last mapped on top:
// with two outputs the picture of the show must still be what shows, on both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "harness/picture.h"
#include "harness/process.h"
#include "wayland/sway_session.h"

namespace e2e {
namespace {

constexpr milliseconds kStartTimeout{10000};

bool on_path(const std::string& program) {
    return run_helper({"sh", "-c", "command -v " + program}, clean_environment()).clean();
}

TEST(CageTest, TwoOutputsShowTheShowAndNotABackgroundViewOverIt) {
    if (!on_path("cage") || !on_path("Xwayland")) GTEST_SKIP() << "needs cage and Xwayland";
    TempDir dir("dizirar8-cage");
    // The session user, when the tests run as root, must reach the runtime directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const std::string runtime = make_session_directory(dir.path() + "/runtime");
    Environment env = clean_environment();
    env["XDG_RUNTIME_DIR"] = runtime;
    env["WLR_BACKENDS"] = "headless";
    env["WLR_HEADLESS_OUTPUTS"] = "2";
    env["WLR_LIBINPUT_NO_DEVICES"] = "1";
    env["WLR_RENDERER"] = "pixman";
    // cage runs the show as its one application and ends with it.
    Process cage(as_session_user({"cage", "--", DIZIRAR8_BINARY}), env,
                 Redirect{"", dir.path() + "/cage.log"});

    Environment client = clean_environment();
    client["XDG_RUNTIME_DIR"] = runtime;
    client["WAYLAND_DISPLAY"] = "wayland-0";
    const auto deadline = Clock::now() + kStartTimeout;
    while (!std::filesystem::exists(runtime + "/wayland-0")) {
        ASSERT_TRUE(cage.running()) << "cage ended:\n" << read_file(dir.path() + "/cage.log");
        ASSERT_LT(Clock::now(), deadline) << "cage made no socket";
        sleep_for(milliseconds(50));
    }
    // Two seconds in, both toplevels are mapped and the first vines drawn: a background
    // view laid over the canvas hides them.
    sleep_for(milliseconds(2000));
    ASSERT_TRUE(cage.running()) << "cage ended:\n" << read_file(dir.path() + "/cage.log");
    const Picture layout = grim_screenshot(client);
    EXPECT_GT(layout.count(k_olive) + layout.count(k_green), 500)
        << "no vines; mostly " << layout.most_common();
    // One picture over both outputs: each is mostly the show's background.
    const Rgb background = layout.most_common();
    EXPECT_TRUE(in_palette(background)) << background;
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        const Picture picture = grim_screenshot(client, output);
        EXPECT_GT(picture.count(background), long(picture.width()) * picture.height() / 2)
            << output << " is mostly " << picture.most_common() << ", not the show's " << background;
    }
    cage.send_signal(SIGTERM);
    EXPECT_TRUE(cage.wait_for_exit(milliseconds(5000))) << "cage did not end";
}

}  // namespace
}  // namespace e2e
