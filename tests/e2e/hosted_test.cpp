// dizirar8 in a window it is handed, as a settings dialog's preview runs it: drawn
// fitted into that window and refitted whole when the window is resized, with no window
// of its own, nothing drawn beside it, no input selected and the cursor left alone; no
// single-instance lock; an end by the signal on the end signals, and with status 0 when
// the window is destroyed; on the screen the window belongs to; and one line for what it cannot use.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "harness/show_memory.h"
#include "show_fixture.h"

// After gtest, whose names some of Xlib's macros would clash with.
#include <X11/Xlib.h>
#include <xcb/screensaver.h>

namespace e2e {
namespace {

// What xcb hands over, freed with it.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> reply_of(T* r) {
    return {r, &std::free};
}

// The test's windows' own background: a colour the show never draws.
constexpr Rgb k_cover{0x12, 0x34, 0x56};

std::string hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// A window of the test's own on `x`'s default screen, mapped and viewable.
Window make_window(XConnection& x, int left, int top, int width, int height) {
    Display* display = x.display();
    const Window window = XCreateSimpleWindow(display, x.root(), left, top, unsigned(width), unsigned(height),
                                              0, 0, k_cover.packed());
    XMapRaised(display, window);
    XSync(display, False);
    const auto deadline = Clock::now() + k_window_timeout;
    while (Clock::now() < deadline) {
        if (const auto g = x.geometry(window); g && g->viewable) return window;
        sleep_for(milliseconds(20));
    }
    throw std::runtime_error("the test's window never became viewable");
}

// What `window` shows now.
Picture window_picture(XConnection& x, Window window) {
    const auto g = x.geometry(window);
    if (!g) throw std::runtime_error("the test's window is gone");
    return crop(x.screenshot(), g->x, g->y, g->width, g->height);
}

// Polls until `window` shows vines with at least `green` leaf pixels; throws when it does
// not within the window timeout. Stems, thin lines blended at a preview's scale, have
// few pixels of their own colour.
Picture wait_for_vines(XConnection& x, Window window, long green) {
    const auto deadline = Clock::now() + k_window_timeout;
    for (;;) {
        Picture seen = window_picture(x, window);
        if (shows_vines(seen, 0, green)) return seen;
        if (Clock::now() >= deadline) {
            std::ostringstream why;
            why << "no vines in window " << hex(window) << ": background " << seen.most_common() << ", "
                << seen.count(k_green) << " green pixels";
            throw std::runtime_error(why.str());
        }
        sleep_for(milliseconds(100));
    }
}

// A pixel of a solid part of the drawing: a palette colour other than the background,
// with the same colour all round it, which a picture refitted larger has in that place.
bool solid_at(const Picture& picture, Rgb background, int x, int y) {
    const Rgb c = picture.at(x, y);
    if (c == background || !in_palette(c) || x < 1 || y < 1 || x + 1 >= picture.width() ||
        y + 1 >= picture.height()) {
        return false;
    }
    for (int d = 0; d < 9; ++d) {
        if (picture.at(x + d % 3 - 1, y + d / 3 - 1) != c) return false;
    }
    return true;
}

long solid_pixels(const Picture& picture) {
    const Rgb background = picture.most_common();
    long n = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) n += solid_at(picture, background, x, y);
    }
    return n;
}

class PreviewTest : public ShowTest {
protected:
    // As XScreenSaver's settings start a preview.
    Show& start_preview(Window window) {
        return start_show(program_environment(), {"--root", "--window-id", hex(window)});
    }
};

TEST_F(PreviewTest, DrawsFittedIntoItsWindowAndNowhereElse) {
    const int left = 200, top = 150, width = 480, height = 270;
    const Window window = make_window(*m_x, left, top, width, height);
    const Picture before = m_x->screenshot();
    m_x->watch_maps();
    Show& show = start_preview(window);
    const Picture inside = wait_for_vines(*m_x, window, 100);

    EXPECT_EQ(inside.count(k_cover), 0) << "parts of the window were never drawn";

    // No window of its own, nothing drawn beside the one it was handed, the cursor left alone.
    const Picture after = m_x->screenshot();
    long changed_outside = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const bool in_window = x >= left && x < left + width && y >= top && y < top + height;
            changed_outside += !in_window && after.at(x, y) != before.at(x, y);
        }
    }
    EXPECT_EQ(changed_outside, 0);
    EXPECT_TRUE(m_x->mapped_since_watch().empty()) << "the preview mapped a window";
    EXPECT_TRUE(m_x->windows_named(k_title).empty());
    EXPECT_TRUE(m_x->cursor().visible()) << m_x->cursor();
    EXPECT_TRUE(show.process.running());
    if (HasFailure()) save_screenshot(after, "preview_fitted");
}

TEST_F(PreviewTest, ResizedWindowGetsTheWholePictureRefitted) {
    const Window window = make_window(*m_x, 100, 100, 640, 360);
    Show& show = start_preview(window);
    const auto drawn = Clock::now() + milliseconds(20000);
    while (solid_pixels(window_picture(*m_x, window)) < 1000) {
        ASSERT_LT(Clock::now(), drawn) << "too little was drawn to compare";
        sleep_for(milliseconds(200));
    }
    // Stopped, so that the picture it is resized with is the one seen before: the resize
    // and the repaint wait until it goes on, which it must survive too.
    show.process.send_signal(SIGSTOP);
    sleep_for(milliseconds(200));
    const Picture before = window_picture(*m_x, window);
    XResizeWindow(m_x->display(), window, 960, 540);
    XSync(m_x->display(), False);
    show.process.send_signal(SIGCONT);

    // The server clears a resized window to its own background; all of it is repainted.
    Picture after;
    const auto deadline = Clock::now() + milliseconds(5000);
    do {
        sleep_for(milliseconds(50));
        after = window_picture(*m_x, window);
    } while ((after.width() != 960 || after.count(k_cover) > 0) && Clock::now() < deadline);
    ASSERT_EQ(after.width(), 960);
    EXPECT_EQ(after.count(k_cover), 0) << "parts of the resized window were never repainted";

    // Every solid part of the drawing before is at its place in the larger picture, give
    // or take a pixel and the strokes drawn since.
    const Rgb background = before.most_common();
    const Canvas small = Canvas::on_screen(before.width(), before.height());
    const Canvas large = Canvas::on_screen(after.width(), after.height());
    long solid = 0, kept = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (!solid_at(before, background, x, y)) continue;
            const Rgb c = before.at(x, y);
            ++solid;
            const double lx = (x + 0.5 - small.origin_x) / small.scale,
                         ly = (small.origin_y - y - 0.5) / small.scale;
            const int ax = large.px(lx), ay = large.py(ly);
            bool found = false;
            for (int d = 0; d < 9 && !found; ++d) {
                const int px = ax + d % 3 - 1, py = ay + d / 3 - 1;
                found = after.contains(px, py) && after.at(px, py) == c;
            }
            kept += found;
        }
    }
    ASSERT_GT(solid, 500) << "the stopped show's picture was not the one seen";
    EXPECT_GT(double(kept) / double(solid), 0.9) << kept << " of " << solid << " solid pixels kept";
    EXPECT_TRUE(show.process.running());
    if (HasFailure()) {
        before.save_png(m_dir->path() + "/before.png");
        save_screenshot(after, "preview_resized");
    }
}

TEST_F(PreviewTest, InputOverTheWindowEndsNothingAndDestroyingItEndsTheShow) {
    const Window window = make_window(*m_x, 300, 200, 480, 360);
    Show& show = start_preview(window);
    wait_for_vines(*m_x, window, 100);

    // Its owner grabs the keyboard and the pointer, and one client only may take presses.
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(m_x->display(), window, &attributes), 0);
    constexpr long k_input = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                             PointerMotionMask | ButtonMotionMask | EnterWindowMask | LeaveWindowMask;
    EXPECT_EQ(attributes.all_event_masks & k_input, 0)
        << "input selected on the window: 0x" << std::hex << (attributes.all_event_masks & k_input);
    // Nor does it hold the keyboard: its owner can take it.
    EXPECT_EQ(XGrabKeyboard(m_x->display(), window, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(m_x->display(), CurrentTime);
    XSync(m_x->display(), False);

    xdotool({"mousemove", "--sync", "540", "380"});
    xdotool({"mousemove", "--sync", "700", "500"});
    xdotool({"key", "a"});
    xdotool({"click", "1"});
    const auto early = show.process.wait_for_exit(milliseconds(1000));
    ASSERT_FALSE(early) << "input over the preview ended it with " << *early;
    EXPECT_TRUE(m_x->cursor().visible()) << m_x->cursor();

    XDestroyWindow(m_x->display(), window);
    XSync(m_x->display(), False);
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "still running " << k_exit_timeout.count() << " ms after its window went";
    EXPECT_TRUE(status->clean()) << "ended with " << *status;
    EXPECT_EQ(read_file(show.stderr_path), "");
}

TEST_F(PreviewTest, UnmappedWindowGetsNothingAndTheWholePictureOnceMappedAgain) {
    const int width = 640, height = 360;
    const Window window = make_window(*m_x, 200, 150, width, height);
    Show& show = start_preview(window);
    wait_for_vines(*m_x, window, 100);
    Display* display = m_x->display();
    XUnmapWindow(display, window);
    XSync(display, False);
    // Time for the show to hear of it.
    sleep_for(milliseconds(300));
    const long writes_before = write_calls(show.process.pid());
    sleep_for(milliseconds(3000));
    EXPECT_LE(write_calls(show.process.pid()) - writes_before, 1) << "writes to the X server while unmapped";

    // Mapped again, the server clears it to its own background; the show puts back all
    // it holds, the vines grown meanwhile with the rest.
    XMapWindow(display, window);
    XSync(display, False);
    sleep_for(milliseconds(1000));
    show.process.send_signal(SIGSTOP);
    sleep_for(milliseconds(300));
    const Picture seen = window_picture(*m_x, window);
    EXPECT_FALSE(show_picture(show.process.pid(), width, height)) << "a picture in the show's memory";
    show.process.send_signal(SIGCONT);
    // What it holds: the show draws on the server, and draws it all again once the
    // window is uncovered.
    Clock::duration stopped{};
    const auto g = m_x->geometry(window);
    ASSERT_TRUE(g);
    const Picture held = crop(redrawn_screen(show, stopped), g->x, g->y, g->width, g->height);
    EXPECT_EQ(seen.count(k_cover), 0) << "parts of the window were never put back";
    EXPECT_LT(seen.difference(held), k_redrawn_slack);
    EXPECT_TRUE(show.process.running());
    if (HasFailure()) save_screenshot(seen, "preview_mapped_again");
}

// A framework may show the server's own screen saver in a window of its making (the
// saver's external kind) and hand that window over: the saver is on, and yet what is
// drawn there is what shows.
TEST_F(PreviewTest, DrawsInTheServersOwnSaverWindowWhileThatSaverIsOn) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(m_server->display_name().c_str(), nullptr), &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t background[] = {k_cover.packed()};
    xcb_screensaver_set_attributes(c, root, 0, 0, k_screen_width, k_screen_height, 0,
                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_COPY_FROM_PARENT,
                                   XCB_CW_BACK_PIXEL, background);
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_ACTIVE);
    const auto info =
        reply_of(xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->state, XCB_SCREENSAVER_STATE_ON);
    ASSERT_EQ(info->kind, XCB_SCREENSAVER_KIND_EXTERNAL);

    Show& show = start_preview(info->saver_window);
    wait_for_vines(*m_x, info->saver_window, 100);
    EXPECT_TRUE(show.process.running());
    // The saver's end takes its window with it, and the show with that.
    xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
    xcb_flush(c);
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "still running " << k_exit_timeout.count() << " ms after the saver's window went";
    EXPECT_TRUE(status->clean()) << "ended with " << *status;
}

TEST_F(PreviewTest, UncoveredPartOfTheWindowIsRepainted) {
    const Window window = make_window(*m_x, 200, 200, 640, 480);
    Show& show = start_preview(window);
    wait_for_vines(*m_x, window, 100);
    // Stopped while covered and uncovered, so that only the repaint can put the picture
    // back, and nothing drawn meanwhile can pass for it.
    show.process.send_signal(SIGSTOP);
    sleep_for(milliseconds(200));
    const Window cover = make_window(*m_x, 300, 300, 200, 150);
    XDestroyWindow(m_x->display(), cover);
    XSync(m_x->display(), False);
    ASSERT_GT(window_picture(*m_x, window).count(k_cover), 0) << "the server repainted the window itself";
    show.process.send_signal(SIGCONT);
    const auto deadline = Clock::now() + milliseconds(3000);
    while (window_picture(*m_x, window).count(k_cover) > 0) {
        ASSERT_LT(Clock::now(), deadline) << "the uncovered part was not repainted";
        sleep_for(milliseconds(20));
    }
}

class PreviewSignalTest : public PreviewTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreviewSignalTest, EndsByTheSignalAndLeavesTheWindow) {
    const Window window = make_window(*m_x, 0, 0, 320, 240);
    Show& show = start_preview(window);
    wait_for_vines(*m_x, window, 50);
    show.process.send_signal(GetParam());
    const auto status = show.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status) << "still running " << k_exit_timeout.count() << " ms after the signal";
    EXPECT_TRUE(!status->exited && status->signal == GetParam()) << "ended with " << *status;
    EXPECT_EQ(read_file(show.stderr_path), "");
    EXPECT_TRUE(m_x->geometry(window)) << "the handed window went with the show";
}

INSTANTIATE_TEST_SUITE_P(Signals, PreviewSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(PreviewTest, RunsBesideTheShowAndBesideAnotherCopy) {
    // The show in its own window holds the single-instance lock; copies in handed-over
    // windows take none, so that one runs per monitor and a preview beside the saver.
    Show& own = start_show();
    wait_for_running_show();
    const Window first = make_window(*m_x, 100, 100, 320, 240);
    const Window second = make_window(*m_x, 600, 100, 320, 240);
    Show& one = start_preview(first);
    Show& other = start_preview(second);
    wait_for_vines(*m_x, first, 50);
    wait_for_vines(*m_x, second, 50);
    EXPECT_TRUE(own.process.running());
    EXPECT_TRUE(one.process.running());
    EXPECT_TRUE(other.process.running());
}

class TwoScreensTest : public PreviewTest {
protected:
    std::vector<std::string> server_arguments() const override { return {"-screen", "1", "800x600x24"}; }
};

TEST_F(TwoScreensTest, DrawsOnTheScreenItsWindowBelongsTo) {
    XConnection screen1(m_server->display_name() + ".1");
    const Picture screen0_before = m_x->screenshot();

    // The root window of screen 1, named by DISPLAY as the frameworks name it.
    Environment env = program_environment();
    env["DISPLAY"] = m_server->display_name() + ".1";
    start_show(env, {"--root"});
    const auto deadline = Clock::now() + k_window_timeout;
    while (!shows_vines(screen1.screenshot(), 0, 100)) {
        ASSERT_LT(Clock::now(), deadline) << "no vines on the root window of screen 1";
        sleep_for(milliseconds(100));
    }

    // A window on screen 1 handed to a copy whose DISPLAY names screen 0.
    const Window window = make_window(screen1, 400, 300, 320, 240);
    start_show(program_environment(), {"--window-id", hex(window)});
    wait_for_vines(screen1, window, 50);
    EXPECT_EQ(m_x->screenshot().difference(screen0_before), 0.0) << "something was drawn on screen 0";
}

TEST_F(PreviewTest, WindowOverSeveralMonitorsHasTheShowOnThePrimary) {
    // As one framework makes its window on Xinerama without RandR: one window over all
    // of them. This server's primary, 1280x1024, lies inside the second, 1920x1080, from
    // the corner; the show belongs on the primary, as in its own window.
    XvfbServer server(clean_environment(), m_dir->path() + "/xinerama.log", 1280, 1024,
                      {"+xinerama", "-screen", "1", "1920x1080x24"});
    XConnection x(server.display_name());
    ASSERT_EQ(x.screen_width(), 1920);
    const Window window = make_window(x, 0, 0, 1920, 1080);
    Environment env = program_environment();
    env["DISPLAY"] = server.display_name();
    start_show(env, {"--window-id", hex(window)});
    wait_for_vines(x, window, 100);

    // Enough of the drawing to tell where it lies, then how much of it is off the primary:
    // fitted to the whole window, a quarter of the canvas would be.
    const auto deadline = Clock::now() + k_window_timeout;
    Picture seen = window_picture(x, window);
    while (solid_pixels(seen) < 20000 && Clock::now() < deadline) {
        sleep_for(milliseconds(200));
        seen = window_picture(x, window);
    }
    const long all = solid_pixels(seen);
    ASSERT_GE(all, 20000) << "too little was drawn to tell where";
    const long beside = solid_pixels(crop(seen, 1300, 0, 620, 1080));
    EXPECT_LT(beside, all / 30) << "the show reaches over the primary monitor's edge";
    if (HasFailure()) save_screenshot(seen, "hosted_over_monitors");
}

struct RefusedStart {
    std::vector<std::string> args;
    const char* variable;  // XSCREENSAVER_WINDOW, or null
    int status;
    std::string says;  // the line's start after "dizirar8: "; the display's name stands for %
};

TEST_F(ShowTest, RefusedStartsSayWhyInOneLine) {
    const RefusedStart cases[] = {
        {{"--frobnicate"}, nullptr, 2, "unknown option '--frobnicate'; usage: dizirar8 "},
        {{"--window-id"}, nullptr, 2, "--window-id needs a window id; usage: dizirar8 "},
        {{"--root", "stray"}, nullptr, 2, "unexpected argument 'stray'; usage: dizirar8 "},
        {{"--window-id", "0x1fffffff"},
         nullptr,
         1,
         "cannot draw in window 0x1fffffff on %: there is no such window"},
        {{"--root"}, "zz", 1, "XSCREENSAVER_WINDOW=zz names no window"},
    };
    m_x->watch_maps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        Environment env = program_environment();
        if (c.variable) env["XSCREENSAVER_WINDOW"] = c.variable;
        Show& show = start_show(env, c.args);
        const auto status = show.process.wait_for_exit(k_exit_timeout);
        ASSERT_TRUE(status) << "still running";
        EXPECT_TRUE(status->exited && status->code == c.status) << "ended with " << *status;
        std::string says = c.says;
        if (const auto at = says.find('%'); at != std::string::npos)
            says.replace(at, 1, m_server->display_name());
        const std::string errors = read_file(show.stderr_path);
        EXPECT_EQ(errors.rfind("dizirar8: " + says, 0), 0u) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not exactly one line: " << errors;
    }
    EXPECT_TRUE(m_x->mapped_since_watch().empty());

    Show& help = start_show(program_environment(), {"--help"});
    const auto status = help.process.wait_for_exit(k_exit_timeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->clean()) << *status;
    EXPECT_EQ(read_file(help.stdout_path).rfind("usage: dizirar8 ", 0), 0u);
    EXPECT_EQ(read_file(help.stderr_path), "");

    // A help or version that cannot be written is a failure, said in one line.
    TempDir dir("dizirar8-e2e");
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        Process full({"sh", "-c", "exec \"$0\" \"$1\" > /dev/full", DIZIRAR8_BINARY, option},
                     program_environment(), Redirect{dir.path() + "/out", dir.path() + "/err"});
        const auto ended = full.wait_for_exit(k_exit_timeout);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited && ended->code == 1) << "ended with " << *ended;
        EXPECT_EQ(read_file(dir.path() + "/err"), std::string("dizirar8: cannot write the ") +
                                                      (option[2] == 'h' ? "help" : "version") +
                                                      ": No space left on device\n");
    }
}

}  // namespace
}  // namespace e2e
