// The Wayland end-to-end fixture (see wayland_fixture.h).
#include "wayland/wayland_fixture.h"

#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "harness/show_memory.h"

namespace e2e {

// Runs each test against a sway of its own: SetUp makes the directory and the compositor,
// start_show adds programs to m_shows, and TearDown ends them all in the reverse order of
// dependence. The waiting methods poll sway for the show's layers and toplevels until a deadline,
// throwing or failing a check when the state does not come. The free functions above the fixture
// compare what an output shows with the picture buffers read from the show's memory.
long pixels_of(const Picture& picture, Area area, Rgb colour) {
    long count = 0;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) count += picture.at(x, y) == colour;
    }
    return count;
}

long vine_pixels(const Picture& picture) {
    return picture.count(k_olive) + picture.count(k_green);
}

Area caption_start(int width, int height) {
    const Canvas canvas = Canvas::on_screen(width, height);
    const double unit = canvas.scale;
    // int() cuts the fraction off: at a scale of 1.5 the 15 units become 22 pixels and the 7
    // become 10, and the area is 30 by 15 pixels.
    const int left = canvas.px(-320) + int(15 * unit), top = canvas.py(240) + int(7 * unit);
    return Area{left, top, left + int(20 * unit), top + int(10 * unit)};
}

std::vector<Picture> show_buffers(int pid, int width, int height) {
    std::vector<Picture> pictures;
    const std::size_t bytes = std::size_t(width) * height * 4;
    for (const PictureSegment& segment : picture_segments(pid, bytes)) {
        const std::vector<unsigned char>& data = segment.data;
        // The mapped size decides, so a mapping larger than one picture still counts, read from
        // its start.
        if (segment.mapped >= bytes) {
            pictures.push_back(picture_from_xrgb(data.data(), width, height));
            continue;
        }
        // Smaller than the output: one colour stretched over it, or not a picture of
        // this size. The show makes its pixels opaque, so the zero words past the
        // buffer's end in its last page are not pixels.
        std::size_t words = data.size() / 4;
        // Puts the bytes together lowest first, so 10 20 30 ff in hex becomes 0xff302010.
        const auto word = [&](std::size_t i) {
            return std::uint32_t(data[4 * i]) | std::uint32_t(data[4 * i + 1]) << 8 |
                   std::uint32_t(data[4 * i + 2]) << 16 | std::uint32_t(data[4 * i + 3]) << 24;
        };
        while (words > 0 && word(words - 1) == 0) --words;
        // A segment of nothing but zeros has no words left here and yields no picture.
        bool one_colour = words > 0;
        for (std::size_t i = 1; i < words && one_colour; ++i) one_colour = word(i) == word(0);
        if (one_colour) pictures.push_back(picture_from_xrgb(data.data(), 1, 1));
    }
    return pictures;
}

double difference_from_buffer(const Picture& shown, const Picture& buffer) {
    const long pixels = long(shown.width()) * shown.height();
    if (buffer.width() == 1 && buffer.height() == 1) {
        // With 100 pixels shown, 97 of them in the buffer's colour, this gives 0.03.
        return pixels == 0 ? 0.0 : double(pixels - shown.count(buffer.at(0, 0))) / double(pixels);
    }
    // Sizes that do not match count as wholly different, so a caller looking for the closest
    // buffer needs no special case.
    if (buffer.width() != shown.width() || buffer.height() != shown.height()) return 1.0;
    return shown.difference(buffer);
}

void WaylandShowTest::SetUp() {
    // The directory comes first because the session lives in it. output_count() is virtual and
    // gets a subclass's answer here, as it would not in the base constructor.
    m_dir = std::make_unique<TempDir>("dizirar8-wayland");
    m_sway = std::make_unique<SwaySession>(m_dir->path(), output_count(), k_output_width, k_output_height);
}

void WaylandShowTest::TearDown() {
    if (HasFailure()) {
        for (const auto& show : m_shows) {
            const std::string errors = read_file(show->stderr_path);
            if (!errors.empty()) std::cerr << "dizirar8 wrote to stderr:\n" << errors;
        }
    }
    // The programs first, while the compositor still runs, so that none ends on a lost
    // display instead of being killed.
    m_shows.clear();
    // The pointer's destructor still talks to the compositor, so it goes before m_sway. A nested
    // sway goes before its host, and the directory last.
    m_pointer.reset();
    m_sway.reset();
    m_host.reset();
    m_dir.reset();
}

ShowProcess& WaylandShowTest::start_show(const Environment& env) {
    // Numbered by the shows started before it, so two shows in one test do not share a file:
    // dizirar8-0.err, then dizirar8-1.err.
    const std::string stderr_path = m_dir->path() + "/dizirar8-" + std::to_string(m_shows.size()) + ".err";
    m_shows.push_back(std::make_unique<ShowProcess>(ShowProcess{
        Process(as_session_user({DIZIRAR8_BINARY}), env, Redirect{"", stderr_path}), stderr_path}));
    // The reference survives later calls: when the vector grows it moves the pointers, not the
    // ShowProcess objects.
    return *m_shows.back();
}

std::vector<ViewInfo> WaylandShowTest::show_views() {
    std::vector<ViewInfo> ours;
    for (const ViewInfo& v : m_sway->views()) {
        if (v.app_id == k_show_app_id) ours.push_back(v);
    }
    return ours;
}

LayerSurfaces WaylandShowTest::show_layers() {
    return m_sway->layer_surfaces(k_show_app_id);
}

bool WaylandShowTest::show_has_surfaces() {
    return show_layers().live > 0 || !show_views().empty();
}

void WaylandShowTest::wait_for_layers(int count) {
    const auto deadline = Clock::now() + k_show_timeout;
    for (;;) {
        const LayerSurfaces layers = show_layers();
        // More layers than asked for also pass. The kind is checked only once enough are there,
        // and a single layer on 2 beside those on 3 is enough to throw.
        if (layers.live >= count) {
            if (!show_views().empty()) throw std::runtime_error("the show made a toplevel beside its layers");
            if (layers.layers != std::set<int>{3}) {
                throw std::runtime_error("the show made layers other than overlay ones");
            }
            return;
        }
        // Tested after the look at sway, so even a late call gets one full check before it gives
        // up.
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the show did not cover " + std::to_string(count) +
                                     " output(s): " + std::to_string(layers.live) + " layer surface(s)");
        }
        sleep_for(milliseconds(20));
    }
}

void WaylandShowTest::wait_for_running_show(int count) {
    wait_for_layers(count);
    sleep_for(milliseconds(500));
}

VirtualPointer& WaylandShowTest::add_pointer() {
    // A second call connects the new pointer before the old one is destroyed, and references to
    // the old one end there.
    m_pointer = std::make_unique<VirtualPointer>(m_sway->socket_path());
    return *m_pointer;
}

void WaylandShowTest::wtype(const std::vector<std::string>& args, int settle_ms) {
    // The sleep stands before the caller's arguments because wtype carries them out in order.
    std::vector<std::string> argv{"wtype", "-s", std::to_string(settle_ms)};
    argv.insert(argv.end(), args.begin(), args.end());
    const ExitStatus status = run_helper(argv, program_environment());
    if (!status.clean()) {
        std::ostringstream message;
        message << "wtype";
        for (const auto& arg : args) message << ' ' << arg;
        message << " ended with " << status;
        throw std::runtime_error(message.str());
    }
}

void WaylandShowTest::expect_ended_cleanly(ShowProcess& show) {
    const auto status = show.process.wait_for_exit(k_end_timeout);
    // ASSERT_TRUE leaves only this method, not the test that called it. It also guards the use of
    // *status below.
    ASSERT_TRUE(status) << "dizirar8 was still running " << k_end_timeout.count() << " ms later";
    EXPECT_TRUE(status->clean()) << "dizirar8 ended with " << *status;
    // The compositor takes the surfaces away once it has read the end of the connection.
    const auto deadline = Clock::now() + milliseconds(3000);
    while (show_has_surfaces() && Clock::now() < deadline) sleep_for(milliseconds(20));
    EXPECT_FALSE(show_has_surfaces()) << "a surface of ours is left on the compositor";
}

void WaylandShowTest::expect_still_running(ShowProcess& show, milliseconds duration) {
    // Here the timeout is the good outcome: a status within `duration` means that the show ended
    // early.
    const auto status = show.process.wait_for_exit(duration);
    ASSERT_FALSE(status) << "dizirar8 ended with " << *status;
    EXPECT_GT(show_layers().live, 0) << "the show's layers are gone";
}

}  // namespace e2e
