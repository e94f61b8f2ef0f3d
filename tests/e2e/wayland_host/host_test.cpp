// The show on a display like a locker's plugin host offers (wl_compositor, wl_shm,
// wl_output and the layer shell, no xdg-shell and no seat): background layers on every
// output drawn at once, the end by SIGTERM or quietly when the display goes, commits
// held back while frame callbacks are, a display slow to release buffers costing the
// pace nothing, outputs taken away and a scale of 2. First, that the display itself
// offers just that and survives clients that break the protocol.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "harness/show_memory.h"
#include "wayland_host/host_fixture.h"

namespace e2e {
namespace {

// The tests here work at two levels. Some talk to the display directly through libwayland-client,
// with announced() and RawClient, and check its globals and its protocol errors. The others start
// the real program, learn its surface's name from the display's log, and judge it by later log
// lines and dumped pictures. Where such a test measures a stretch of time, it takes the `ms` of
// logged lines as the limits, so they are on the same clock as the commits counted between them.
// The order matters: start the show, wait for a drawn surface, mark, disturb the display, mark
// again, then count.
constexpr milliseconds k_end_timeout{5000};
// From the show's start to a drawn layer on every output.
constexpr double k_first_picture_ms = 500;
// The commit let through while a frame callback is pending this long.
constexpr double k_starve_guard_ms = 250;

// The interfaces a display announces, as a client sees them at its first round trip.
std::multiset<std::string> announced(const TestDisplay& host) {
    // A name that starts with a slash is taken as the socket's path itself, so the test process
    // needs no XDG_RUNTIME_DIR of its own.
    wl_display* display = wl_display_connect(host.socket_path().c_str());
    if (display == nullptr) throw std::runtime_error("cannot connect to the test display");
    // A multiset, because one interface can be announced several times: two outputs are two
    // wl_output entries, and a set would hide a missing one.
    std::multiset<std::string> names;
    // libwayland keeps the pointer to the listener, not a copy, so the struct must outlive the
    // registry; being static ensures it. The lambdas capture nothing, which lets them become C
    // function pointers, so the set has to arrive through `data`.
    static const wl_registry_listener listener{
        .global = [](void* data, wl_registry*, std::uint32_t, const char* interface,
                     std::uint32_t) { static_cast<std::multiset<std::string>*>(data)->insert(interface); },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    // Requests are handled in order, so when the answer to this round trip is here, every global
    // announced for the registry has been dispatched into `names`.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

// The area of the box around a commit's damage.
long damage_area(const HostLine& commit) {
    int x = 0, y = 0, width = 0, height = 0;
    // "0,0,1920,1080" gives 2073600. A commit without a box has an empty field, for which sscanf
    // does not return 4, and counts as an area of 0.
    if (std::sscanf(commit.field("box").c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) != 4) return 0;
    return long(width) * height;
}

// `args` go to the display as they stand; `expected` counts duplicates, one wl_output for each
// --output.
struct GlobalsCase {
    std::string name;
    std::vector<std::string> args;
    std::multiset<std::string> expected;
};

// The whole multisets are compared, so a global too many fails a case just as a missing one does.
TEST(TestDisplayTest, OffersExactlyTheGlobalsAskedFor) {
    const std::multiset<std::string> host{"wl_compositor", "wl_shm", "wl_output", "wl_output",
                                          "zwlr_layer_shell_v1"};
    std::multiset<std::string> everything = host;
    everything.insert({"wp_viewporter", "wp_fractional_scale_manager_v1", "wl_seat"});
    // The third case has a single --output and so a single wl_output, and it expects --keyboard to
    // bring wl_seat without --seat.
    const GlobalsCase cases[] = {
        {"locker host", {"--output", "1920x1080", "--output", "1280x1024"}, host},
        {"with the options",
         {"--output", "1920x1080", "--output", "2880x1620@1.5", "--viewporter", "--fractional-scale",
          "--seat"},
         everything},
        {"desktop without a layer shell",
         {"--output", "1920x1080", "--xdg-shell", "--no-layer-shell", "--keyboard"},
         {"wl_compositor", "wl_shm", "wl_output", "xdg_wm_base", "wl_seat"}},
    };
    for (const GlobalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the display so that it is destroyed after it: the runtime directory
        // outlives the process that has its socket there.
        TempDir dir("dizirar8-host");
        TestDisplay display(dir.path(), c.args);
        EXPECT_EQ(announced(display), c.expected);
    }
}

// A client of the test's own with the compositor and shared memory bound.
struct RawClient {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;

    explicit RawClient(const std::string& socket) : display(wl_display_connect(socket.c_str())) {
        if (display == nullptr) throw std::runtime_error("cannot connect to the test display");
        static const wl_registry_listener listener{
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    auto* c = static_cast<RawClient*>(data);
                    const std::string is = interface;
                    // Version 4 is what the cases need: surfaces inherit the compositor's version,
                    // and wl_surface.damage_buffer exists only from 4 on.
                    if (is == wl_compositor_interface.name) {
                        c->compositor = static_cast<wl_compositor*>(
                            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
                    } else if (is == wl_shm_interface.name) {
                        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
                    }
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {}};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        // The listener runs inside this call, so both pointers have their final value when it
        // returns and can be checked.
        wl_display_roundtrip(display);
        if (compositor == nullptr || shm == nullptr) throw std::runtime_error("no compositor or shm offered");
    }
    ~RawClient() {
        // Destroying a proxy frees the client's side and sends nothing, so it works on a
        // connection that a protocol error has already ended. It has to come before the
        // disconnect, since proxies belong to the connection.
        for (wl_proxy* p : made) wl_proxy_destroy(p);
        wl_shm_destroy(shm);
        wl_compositor_destroy(compositor);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
    }
    // A copy would destroy the same proxies and the same connection a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Objects made by a test case, destroyed with the client.
    std::vector<wl_proxy*> made;
    // Client objects such as wl_buffer and wl_surface are all wl_proxy underneath, so one list can
    // hold them. The proxy is handed back so that a creating call can be wrapped in place.
    // Whatever is kept must not be destroyed by hand as well.
    template <typename T>
    T* keep(T* proxy) {
        made.push_back(reinterpret_cast<wl_proxy*>(proxy));
        return proxy;
    }

    // A pool over a memory file of `size` bytes, and the file.
    wl_shm_pool* pool(int size, int* file = nullptr) {
        const int fd = memfd_create("dizirar8-test", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot make a memory file");
        wl_shm_pool* p = keep(wl_shm_create_pool(shm, fd, size));
        // libwayland duplicates the descriptor when it queues the request, so this one can be
        // closed at once. A caller that passes `file` gets it open and has to close it.
        if (file != nullptr) {
            *file = fd;
        } else {
            close(fd);
        }
        return p;
    }
};

// `act` sends the offending requests; `on` and `code` are the interface and the error code that
// the client must then find on its connection.
struct MisbehaviourCase {
    std::string name;
    std::function<void(RawClient&)> act;
    const wl_interface* on;
    std::uint32_t code;
};

TEST(TestDisplayTest, ProtocolErrorEndsTheClientNotTheDisplay) {
    const MisbehaviourCase cases[] = {
        {"a pool larger than its file",
         [](RawClient& c) {
             const int fd = memfd_create("small", MFD_CLOEXEC);
             // An ASSERT in one of these lambdas leaves only the lambda; the checks in the loop
             // below still run.
             ASSERT_EQ(ftruncate(fd, 100), 0);
             c.keep(wl_shm_create_pool(c.shm, fd, 4096));
             close(fd);
         },
         &wl_shm_interface, WL_SHM_ERROR_INVALID_FD},
        {"a buffer beyond its pool",
         [](RawClient& c) {
             // The stride is right for 64 pixels of 4 bytes, but 64 rows of 256 bytes need 16384
             // bytes and the pool has 4096.
             c.keep(wl_shm_pool_create_buffer(c.pool(4096), 0, 64, 64, 256, WL_SHM_FORMAT_XRGB8888));
         },
         &wl_shm_pool_interface, WL_SHM_ERROR_INVALID_STRIDE},
        // Reading the buffer then raises SIGBUS in the display.
        {"the file shrunk under a committed buffer",
         [](RawClient& c) {
             int fd = -1;
             // The pool has exactly the 16384 bytes the buffer needs, so making the buffer is
             // valid and the later shrinking is the only offence.
             wl_buffer* buffer = c.keep(
                 wl_shm_pool_create_buffer(c.pool(64 * 256, &fd), 0, 64, 64, 256, WL_SHM_FORMAT_XRGB8888));
             wl_surface* surface = c.keep(wl_compositor_create_surface(c.compositor));
             wl_surface_attach(surface, buffer, 0, 0);
             wl_surface_damage_buffer(surface, 0, 0, 64, 64);
             // The pool is mapped by now; then the file shrinks.
             wl_display_roundtrip(c.display);
             ASSERT_EQ(ftruncate(fd, 0), 0);
             close(fd);
             // The error is expected on the wl_buffer, although the request that makes the display
             // read it is one on the surface.
             wl_surface_commit(surface);
         },
         &wl_buffer_interface, WL_SHM_ERROR_INVALID_FD},
        {"a buffer scale of 0",
         [](RawClient& c) {
             wl_surface_set_buffer_scale(c.keep(wl_compositor_create_surface(c.compositor)), 0);
         },
         &wl_surface_interface, WL_SURFACE_ERROR_INVALID_SCALE},
    };
    // One display serves all the cases, so each case also shows that the display outlived the one
    // before.
    TempDir dir("dizirar8-host");
    TestDisplay display(dir.path(), {"--output", "640x480"});
    for (const MisbehaviourCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the client connects, so that the wait below cannot be satisfied by the
        // error logged for an earlier case.
        const std::size_t from = display.lines().size();
        {
            RawClient client(display.socket_path());
            c.act(client);
            // Makes the display read all that `act` sent and brings its error event back. The call
            // itself fails then, so the result is read from the connection.
            wl_display_roundtrip(client.display);
            // libwayland sets EPROTO for an error that the display posted on one of the client's
            // objects; a connection that merely broke leaves another errno.
            EXPECT_EQ(wl_display_get_error(client.display), EPROTO);
            const wl_interface* on = nullptr;
            EXPECT_EQ(wl_display_get_protocol_error(client.display, &on, nullptr), c.code);
            EXPECT_EQ(on, c.on);
        }
        display.wait_for(
            "the error", [](const HostLine& l) { return l.what == "error"; }, k_host_timeout, from);
        // An ASSERT, since without the display the remaining cases could not even connect.
        ASSERT_TRUE(display.process().running());
    }
    EXPECT_EQ(announced(display).count("wl_shm"), 1u) << "a new client finds no display";
}

TEST_F(HostedShowTest, DrawsBackgroundLayersOnEveryOutputAtOnce) {
    // On the display's clock, just before the show starts.
    const HostLine start = m_display->control("check");
    start_show();
    const std::string s1 = wait_for_drawn_layer("o1"), s2 = wait_for_drawn_layer("o2");
    // lines() returns a new vector each time, so one copy is kept for all the searches: the
    // iterators below point into it.
    const std::vector<HostLine> lines = m_display->lines();
    struct Expected {
        std::string surface, size;
    };
    for (const Expected& e : {Expected{s1, "1920x1080"}, Expected{s2, "1280x1024"}}) {
        SCOPED_TRACE(e.surface);
        // Makes a predicate for the lines of one kind about this surface. `what` is captured by
        // value because the predicate outlives the parameter; `e` lasts for the whole round of the
        // loop.
        const auto is = [&](const std::string& what) {
            return [&, what](const HostLine& l) { return l.what == what && l.subject() == e.surface; };
        };
        const auto layer = std::find_if(lines.begin(), lines.end(), is("layer"));
        ASSERT_NE(layer, lines.end());
        EXPECT_EQ(layer->field("layer"), "background");
        // The line's words are the surface and the mask. The edges are the bits 1, 2, 4 and 8,
        // which add up to 15.
        const auto anchor = std::find_if(lines.begin(), lines.end(), is("layer-anchor"));
        ASSERT_NE(anchor, lines.end());
        EXPECT_EQ(anchor->words.at(1), "15") << "not anchored to every edge";
        // A layer surface first commits without a buffer to get its configure, so the first commit
        // of all is not the one wanted; a real buffer's name starts with "b". The words are
        // surface, buffer and size, which puts the size at 2.
        const auto drawn = std::find_if(lines.begin(), lines.end(), [&](const HostLine& l) {
            return l.what == "commit" && l.subject() == e.surface && l.field("buffer").starts_with("b");
        });
        ASSERT_NE(drawn, lines.end());
        EXPECT_EQ(drawn->words.at(2), e.size) << drawn->text;
        EXPECT_LE(drawn->ms - start.ms, k_first_picture_ms) << "from the show's start to " << drawn->text;
    }
}

TEST_F(HostedShowTest, DrawsTheShowThroughTheDamageItSends) {
    start_show();
    const std::string s1 = wait_for_drawn_layer("o1");
    const auto deadline = Clock::now() + k_host_timeout;
    Picture picture = dump(s1);
    // The first commits may come before the vines can be seen, so a new picture is taken every 200
    // ms. The deadline is checked inside the loop, so a show without vines fails with what it last
    // showed instead of looping on.
    while (!shows_vines(picture, 100, 100)) {
        ASSERT_LT(Clock::now(), deadline)
            << "no vines on the first output: background " << picture.most_common() << ", "
            << picture.count(k_green) << " green pixels";
        sleep_for(milliseconds(200));
        picture = dump(s1);
    }
    save_screenshot(picture, "host_vines");
    EXPECT_EQ(picture.width(), 1920);
    // Every pixel of the shown buffer came with the damage that the commits named.
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

TEST_F(HostedShowTest, SigtermEndsTheShowByTheSignal) {
    Process& show = start_show();
    wait_for_drawn_layer("o1");
    show.send_signal(SIGTERM);
    const auto status = show.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after SIGTERM";
    // The program has to die of the signal itself: an exit with a code fails here, even with 0.
    EXPECT_TRUE(!status->exited && status->signal == SIGTERM) << "ended with " << *status;
    EXPECT_EQ(show_errors(), "");
}

// The parameter is the signal sent to the display's process; the show gets none and has to notice
// the loss by its connection.
class DisplayGoneTest : public HostedShowTest, public ::testing::WithParamInterface<int> {};

TEST_P(DisplayGoneTest, EndsTheShowQuietly) {
    Process& show = start_show();
    wait_for_drawn_layer("o2");
    m_display->process().send_signal(GetParam());
    const auto status = show.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after the display went";
    EXPECT_TRUE(status->clean()) << "ended with " << *status;
    EXPECT_EQ(show_errors(), "");
}

// Ended in order (the display lets its clients go) and killed (the socket just closes).
INSTANTIATE_TEST_SUITE_P(Signals, DisplayGoneTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Withheld mid-show (an output covered) or from the start (one nobody sees yet).
class WithheldFramesTest : public HostedShowTest, public ::testing::WithParamInterface<bool> {
protected:
    bool from_start() const { return GetParam(); }
    // Adds to the base's two outputs, so both parameter values run on the same display but for the
    // flag.
    std::vector<std::string> display_args() const override {
        std::vector<std::string> args = HostedShowTest::display_args();
        if (from_start()) args.push_back("--withhold-frames");
        return args;
    }
};

TEST_P(WithheldFramesTest, HoldCommitsBackUntilAnswered) {
    start_show();
    const std::string s1 = wait_for_drawn_layer("o1");
    double from_ms = 0;
    // The window opens with the first drawn commit. One is sure to be there, since
    // wait_for_drawn_layer has returned, so front() has an element; 1e12 ms serves as no upper
    // limit.
    if (from_start()) {
        from_ms = commits(s1, 0, 1e12).front().ms;
    } else {
        // Makes sure that the show already paces this surface by frame callbacks before they are
        // withheld.
        m_display->wait_for("a frame callback asked for",
                            [&](const HostLine& l) { return l.what == "frame" && l.subject() == s1; });
        from_ms = m_display->control("withhold-frames").ms;
    }
    sleep_for(milliseconds(2000));
    const HostLine sent = m_display->control("send-frames");
    // A window of 2000 ms allows 2 + 2000 / 250 = 10 commits, where 40 pushes a second would make
    // about 80. The lower limit of 2 shows that the guard ran out at least once.
    const double window = sent.ms - from_ms;
    // The one commit before the callback, then one each time the guard runs out.
    const std::size_t most = 2 + std::size_t(window / k_starve_guard_ms);
    const std::size_t while_withheld = commits(s1, from_ms, sent.ms).size();
    EXPECT_LE(while_withheld, most) << "in " << window << " ms without a frame callback";
    EXPECT_GE(while_withheld, 2u) << "the drawing waited for a frame callback that never came";
    // Answered again, it commits at its own pace, and what it gathered has come.
    m_display->wait_for("a commit after the callbacks came", [&](const HostLine& l) {
        // The search starts at the log's first line, so without the check of the time an old
        // commit would be accepted.
        return l.what == "commit" && l.subject() == s1 && l.ms > sent.ms;
    });
    sleep_for(milliseconds(1000));
    const HostLine later = m_display->control("check");
    // More in that second than in the two seconds withheld.
    EXPECT_GT(commits(s1, sent.ms, later.ms).size(), while_withheld);
    // Damage gathered while commits were held back must come with later ones; any that was lost
    // would show as differing pixels here.
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Frames, WithheldFramesTest, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "FromTheStart" : "MidShow");
});

TEST_F(HostedShowTest, ReleasesHeldBackCostThePaceNothing) {
    start_show();
    const std::string s1 = wait_for_drawn_layer("o1");
    sleep_for(milliseconds(1500));
    const HostLine mark = m_display->control("check");
    const std::vector<HostLine> earlier = commits(s1, mark.ms - 1500, mark.ms);
    // Three commits give two gaps. With fewer than two commits `apart` would be empty and have no
    // middle element.
    ASSERT_GE(earlier.size(), 3u);
    std::vector<double> apart;
    for (std::size_t i = 1; i < earlier.size(); ++i) apart.push_back(earlier[i].ms - earlier[i - 1].ms);
    // The median, so that a single long pause does not count. With commits 25 ms apart the delay
    // comes to 25 * 1.6 = 40 ms, the least allowed; with 50 ms apart it is 80 ms.
    std::nth_element(apart.begin(), apart.begin() + apart.size() / 2, apart.end());
    // Each release comes more than a push late, so that a third buffer is needed: 40 ms
    // at 40 pushes a second, more on a machine too busy for them.
    const int late = std::max(40, int(apart[apart.size() / 2] * 1.6));
    const HostLine held = m_display->control("hold-releases " + std::to_string(late));
    const std::size_t before = earlier.size();
    sleep_for(milliseconds(1500));
    const HostLine freed = m_display->control("hold-releases 0");
    const std::vector<HostLine> during = commits(s1, held.ms, freed.ms);
    std::set<std::string> buffers;
    // Counts distinct buffers, not commits: a show that got by with two would have to wait for a
    // late release each time.
    for (const HostLine& l : during) buffers.insert(l.field("buffer"));
    EXPECT_GE(buffers.size(), 3u) << "buffers committed while the releases came late";
    // Two thirds of the earlier pace, in whole numbers: after 60 commits before, 40 are enough
    // (120 >= 120) and 39 are not (117).
    EXPECT_GE(during.size() * 3, before * 2)
        << "commits in 1.5 s: " << before << " before, " << during.size() << " with late releases";
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

// The show's buffers of at least a picture's size (those of the output's canvas).
std::size_t buffers_held(pid_t pid) {
    std::size_t n = 0;
    for (const PictureSegment& s : picture_segments(pid, 0)) n += s.mapped >= 640u * 480u * 4u;
    return n;
}

// A display that copies each commit out of the buffer and gives it back at once, as
// compositors that upload shared memory do.
class CopyingDisplayTest : public HostedShowTest {
protected:
    std::vector<std::string> display_args() const override {
        return {"--output", "1920x1080", "--copy-buffers"};
    }
};

// The buffers committed on `surface` between `from_ms` and `to_ms`, by name.
std::set<std::string> buffers_committed(const std::vector<HostLine>& commits) {
    std::set<std::string> names;
    for (const HostLine& l : commits) names.insert(l.field("buffer"));
    return names;
}

TEST_F(CopyingDisplayTest, OneBufferWhileReleasesComeInTimeASecondOnlyWhileLate) {
    Process& show = start_show();
    const std::string s1 = wait_for_drawn_layer("o1");
    sleep_for(milliseconds(1500));
    const HostLine mark = m_display->control("check");
    EXPECT_EQ(buffers_committed(commits(s1, mark.ms - 1500, mark.ms)).size(), 1u)
        << "buffers committed while each came back at once";
    EXPECT_EQ(buffers_held(show.pid()), 1u) << "buffers in the show's memory";

    // Late releases: a second buffer, rather than pushes waiting on the first.
    const HostLine held = m_display->control("hold-releases 60");
    sleep_for(milliseconds(1000));
    const HostLine freed = m_display->control("hold-releases 0");
    EXPECT_GE(buffers_committed(commits(s1, held.ms, freed.ms)).size(), 2u)
        << "buffers committed while the releases came late";

    // In time again: the second stands unused, and goes after some seconds.
    sleep_for(milliseconds(5000));
    const HostLine after = m_display->control("check");
    EXPECT_EQ(buffers_committed(commits(s1, after.ms - 1000, after.ms)).size(), 1u)
        << "buffers committed once the releases came in time again";
    EXPECT_EQ(buffers_held(show.pid()), 1u) << "the second buffer stayed";
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

TEST_F(HostedShowTest, ReleasesHeldUntilToldStopNothingButThePushes) {
    Process& show = start_show();
    const std::string s1 = wait_for_drawn_layer("o1");
    sleep_for(milliseconds(1000));
    const HostLine held = m_display->control("hold-releases until-told");
    std::vector<long> strokes;
    // The damage of the last undisturbed second; its median is the size of an ordinary commit,
    // against which the first commit after the release is measured.
    for (const HostLine& l : commits(s1, held.ms - 1000, held.ms)) strokes.push_back(damage_area(l));
    ASSERT_FALSE(strokes.empty());
    std::nth_element(strokes.begin(), strokes.begin() + strokes.size() / 2, strokes.end());
    const long stroke = strokes[strokes.size() / 2];
    sleep_for(milliseconds(1000));
    // Every buffer of its is held by now: nothing can be committed, but the drawing goes on.
    const HostLine freed = m_display->control("release");
    // No buffer comes back in this window, so each commit uses one up, and three is the most
    // allowed for.
    EXPECT_LE(commits(s1, held.ms, freed.ms).size(), 3u);
    const HostLine next = m_display->wait_for(
        "a commit once the buffers were released",
        [&](const HostLine& l) { return l.what == "commit" && l.subject() == s1 && l.ms > freed.ms; });
    // The drawing of the whole blocked second has to arrive in this one commit: if an ordinary
    // commit covers 5000 pixels, its box must cover at least 20000.
    EXPECT_GE(damage_area(next), 4 * stroke) << "a second's drawing did not come with " << next.text
                                             << " (a commit drew " << stroke << " pixels before)";
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
    show.send_signal(SIGTERM);
    const auto status = show.wait_for_exit(k_end_timeout);
    ASSERT_TRUE(status) << "still running " << k_end_timeout.count() << " ms after SIGTERM";
    EXPECT_EQ(status->signal, SIGTERM) << "ended with " << *status;
}

struct RemovalCase {
    std::string name, removed, remaining;
};

// GoogleTest finds this by the argument's type and prints the case's name; without it, it would
// print the bytes of the struct.
void PrintTo(const RemovalCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputRemovedTest : public HostedShowTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(OutputRemovedTest, LosesItsLayerAndTheCanvasStaysOnAnOutput) {
    const RemovalCase& c = GetParam();
    start_show();
    // Both cases wait for the second output, so that it has been drawn before either output is
    // taken away.
    wait_for_drawn_layer("o2");
    const std::string gone = wait_for_drawn_layer(c.removed);
    const HostLine removed = m_display->control("remove-output " + c.removed);
    // The end of the layer role alone is logged as "destroy layer s1", whose subject is "layer",
    // so it does not match; the surface's name has to follow "destroy" directly.
    m_display->wait_for("the show letting go of " + gone,
                        [&](const HostLine& l) { return l.what == "destroy" && l.subject() == gone; });
    // The canvas goes on on the output left, by the surface it had there or one made anew.
    const auto deadline = Clock::now() + k_host_timeout;
    for (;;) {
        // Asked anew in each round, because the show may replace its layer while the loop waits.
        // No layer, or one without a picture yet, just means another round.
        const std::string left = live_layer_on(c.remaining);
        if (const auto picture = dump_if_drawn(left); picture && shows_vines(*picture, 50, 50)) break;
        ASSERT_LT(Clock::now(), deadline) << "no vines on " << c.remaining << " (" << left << ")";
        sleep_for(milliseconds(200));
    }
    // If the show kept its surface, the picture found could date from before the removal, so a
    // commit after it is required too.
    EXPECT_GT(commits(live_layer_on(c.remaining), removed.ms, 1e12).size(), 0u);
    EXPECT_TRUE(m_show->running());
    EXPECT_EQ(pictures_off_their_buffers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputRemovedTest,
                         ::testing::Values(RemovalCase{"Second", "o2", "o1"},
                                           RemovalCase{"First", "o1", "o2"}),
                         [](const auto& info) { return info.param.name; });

class WholeScaleTest : public HostedShowTest {
protected:
    // A single output of 3840x2160 pixels at scale 2, which is 1920x1080 in surface coordinates.
    std::vector<std::string> display_args() const override { return {"--output", "3840x2160@2"}; }
};

// Without a viewporter, a scale-2 output gets buffers of its pixels at buffer scale 2.
TEST_F(WholeScaleTest, CommitsTheOutputsPixels) {
    start_show();
    const std::string surface = wait_for_drawn_layer("o1");
    // Waits for a commit of the full size instead of judging the first one, which may have
    // another. The count of words is checked before the third is read, as a commit line can be
    // shorter.
    const HostLine commit = m_display->wait_for(
        "a commit of 3840x2160 on " + surface,
        [&](const HostLine& l) {
            return l.what == "commit" && l.subject() == surface && l.words.size() > 2 &&
                   l.words[2] == "3840x2160";
        },
        milliseconds(5000));
    EXPECT_EQ(commit.field("scale"), "2") << commit.text;
    // No destination means that the size comes from the buffer scale alone, not from a viewport.
    EXPECT_EQ(commit.field("destination"), "") << commit.text;
}

}  // namespace
}  // namespace e2e
