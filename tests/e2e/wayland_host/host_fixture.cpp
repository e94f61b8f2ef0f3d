// The fixture of the tests on the test display (see host_fixture.h).
#include "wayland_host/host_fixture.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::string HostLine::field(const std::string& name) const {
    const std::string prefix = name + "=";
    for (const std::string& w : words) {
        // Matches only at the start of a word: for "buffer", the word "buffer=b3" gives "b3". The
        // first match wins, and a missing field looks the same as an empty one.
        if (w.rfind(prefix, 0) == 0) return w.substr(prefix.size());
    }
    return "";
}

TestDisplay::TestDisplay(const std::string& dir, const std::vector<std::string>& args)
    : m_dir(dir), m_log(dir + "/host.log") {
    int pipe_ends[2];
    // Close-on-exec keeps both ends from leaking into other programs the test starts, such as the
    // show.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the control pipe");
    m_control = pipe_ends[1];
    std::vector<std::string> argv{WAYLAND_HOST_BINARY, "--socket", m_socket, "--log", m_log,
                                  "--control",         "3"};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment env = clean_environment();
    env["XDG_RUNTIME_DIR"] = m_dir;
    try {
        m_process = std::make_unique<Process>(argv, env, Redirect{"", m_dir + "/host.err", pipe_ends[0]});
    } catch (...) {
        // A constructor that throws never reaches the destructor, so the read end is closed here
        // before the error goes on.
        close(pipe_ends[0]);
        throw;
    }
    // The display has its own copy of the read end; the test keeps only the writing one.
    close(pipe_ends[0]);
    // Returns only after the display has logged "ready", so a client started next finds it
    // listening. A display that fails to start shows up as this wait's timeout.
    wait_for("the display listening", [](const HostLine& l) { return l.what == "ready"; });
}

TestDisplay::~TestDisplay() {
    // The display sees the end of its control input once this end is closed.
    if (m_control >= 0) close(m_control);
}

Environment TestDisplay::client_environment() const {
    Environment env = clean_environment();
    // A client looks the socket name up in this directory, so both values must be those the
    // display was started with.
    env["XDG_RUNTIME_DIR"] = m_dir;
    env["WAYLAND_DISPLAY"] = m_socket;
    return env;
}

std::vector<HostLine> TestDisplay::lines() const {
    std::vector<HostLine> lines;
    // The whole log is read anew on each call. As the display only appends, a line keeps its
    // index, and callers can remember a count as a starting point.
    std::istringstream text(read_file(m_log));
    for (std::string line; std::getline(text, line);) {
        // A line still being written has no end yet: it is read next time.
        if (text.eof()) break;
        HostLine l;
        l.text = line;
        std::istringstream words(line);
        // "16.2 frame-done s1 2" gives ms 16.2, what "frame-done" and the words "s1" and "2".
        words >> l.ms >> l.what;
        for (std::string w; words >> w;) l.words.push_back(w);
        lines.push_back(std::move(l));
    }
    return lines;
}

HostLine TestDisplay::wait_for(const std::string& what, const std::function<bool(const HostLine&)>& match,
                               milliseconds timeout, std::size_t from) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::vector<HostLine> all = lines();
        // The oldest match from `from` on is returned; with 0, lines logged before the call count
        // too.
        for (std::size_t i = from; i < all.size(); ++i) {
            if (match(all[i])) return all[i];
        }
        // Checked after the lines were searched, so even a timeout of zero looks once.
        if (Clock::now() >= deadline) {
            std::string last = all.empty() ? "nothing" : "\"" + all.back().text + "\"";
            throw std::runtime_error("the display never logged " + what + " within " +
                                     std::to_string(timeout.count()) + " ms; its last line: " + last);
        }
        sleep_for(milliseconds(10));
    }
}

HostLine TestDisplay::control(const std::string& line) {
    // Counted before the write, so that the echo of an earlier, identical control is not taken for
    // this one's.
    const std::size_t from = lines().size();
    const std::string text = line + "\n";
    // A short write is an error as well: the display would be left with half a line.
    if (write(m_control, text.data(), text.size()) != ssize_t(text.size())) {
        throw std::runtime_error("cannot send \"" + line + "\" to the display");
    }
    return wait_for(
        "the control \"" + line + "\"",
        [&](const HostLine& l) { return l.what == "control" && l.text.ends_with(" control " + line); },
        k_host_timeout, from);
}

Picture read_png(const std::string& path) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null on failure, and that one is destroyed
        // too.
        cairo_surface_destroy(image);
        throw std::runtime_error("cannot read " + path);
    }
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are found by Cairo's stride, which may be wider than the pixels in them.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            // Each pixel is one 32-bit number with red above green above blue: 0x00102030 gives
            // 0x10, 0x20, 0x30. The top byte is dropped.
            picture.set(x, y, Rgb{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
        }
    }
    // The pixel data belongs to the image, so it can go only after the copy.
    cairo_surface_destroy(image);
    return picture;
}

void HostedShowTest::SetUp() {
    // The directory comes first, as the display puts its log and socket there; TearDown lets go of
    // them in the reverse order.
    m_dir = std::make_unique<TempDir>("dizirar8-host");
    m_display = std::make_unique<TestDisplay>(m_dir->path(), display_args());
}

void HostedShowTest::TearDown() {
    if (HasFailure()) {
        if (const std::string errors = m_show ? show_errors() : ""; !errors.empty()) {
            std::cerr << "dizirar8 wrote to stderr:\n" << errors;
        }
        const std::vector<HostLine> lines = m_display->lines();
        std::cerr << "the display's last lines:\n";
        // The sizes are unsigned, so the subtraction is made only above 30: 45 lines print from
        // index 15, 12 lines from 0.
        for (std::size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) {
            std::cerr << "  " << lines[i].text << "\n";
        }
    }
    // The show first, so that it is killed rather than ending on a lost display.
    m_show.reset();
    // The display ends cleanly on SIGTERM, having said nothing, whatever its clients did.
    Process& display = m_display->process();
    // A display that has already ended, after "quit" for example, gets no signal and no check of
    // its exit.
    if (display.running()) {
        display.send_signal(SIGTERM);
        const auto status = display.wait_for_exit(milliseconds(5000));
        EXPECT_TRUE(status && status->clean()) << "the display did not end cleanly on SIGTERM";
    }
    // Read after the display was stopped, so that its last words are included, and before the
    // directory is let go.
    EXPECT_EQ(read_file(m_dir->path() + "/host.err"), "") << "from the display";
    m_display.reset();
    m_dir.reset();
}

Process& HostedShowTest::start_show() {
    // Called again, it starts the new process before the old one is destroyed, and references
    // returned earlier no longer hold. It does not wait for anything to be drawn.
    m_show =
        std::make_unique<Process>(std::vector<std::string>{DIZIRAR8_BINARY}, m_display->client_environment(),
                                  Redirect{"", m_dir->path() + "/dizirar8.err"});
    return *m_show;
}

std::string HostedShowTest::wait_for_drawn_layer(const std::string& output, milliseconds timeout) {
    return wait_for_drawn("layer", output, timeout);
}

std::string HostedShowTest::wait_for_drawn_toplevel(const std::string& output, milliseconds timeout) {
    return wait_for_drawn("fullscreen", output, timeout);
}

std::string HostedShowTest::wait_for_drawn(const std::string& made, const std::string& output,
                                           milliseconds timeout) {
    // Finds the first such surface in the whole log, even one made long ago; live_layer_on() gives
    // the latest instead. Each of the two waits has the full timeout, so the call may take twice
    // as long.
    const HostLine line = m_display->wait_for(
        "a " + made + " surface on " + output,
        [&](const HostLine& l) { return l.what == made && l.field("output") == output; }, timeout);
    const std::string surface = line.subject();
    m_display->wait_for(
        "a commit with a buffer on " + surface,
        [&](const HostLine& l) {
            // Commits whose buffer field names no buffer are passed over, so a first commit made
            // without one does not count as drawn.
            return l.what == "commit" && l.subject() == surface && l.field("buffer").starts_with("b");
        },
        timeout);
    return surface;
}

std::vector<HostLine> HostedShowTest::commits(const std::string& surface, double from_ms,
                                              double to_ms) const {
    std::vector<HostLine> found;
    for (const HostLine& l : m_display->lines()) {
        if (l.what == "commit" && l.subject() == surface && l.field("buffer").starts_with("b") &&
            l.ms >= from_ms && l.ms < to_ms) {
            found.push_back(l);
        }
    }
    return found;
}

Picture HostedShowTest::dump(const std::string& surface) {
    // The display logs the control after writing the pictures, so the file is complete when this
    // returns. For a surface that has shown nothing, read_png() throws.
    m_display->control("dump " + m_dir->path());
    return read_png(m_dir->path() + "/" + surface + ".png");
}

std::optional<Picture> HostedShowTest::dump_if_drawn(const std::string& surface) {
    m_display->control("dump " + m_dir->path());
    const std::string path = m_dir->path() + "/" + surface + ".png";
    if (surface.empty() || !std::filesystem::exists(path)) return std::nullopt;
    return read_png(path);
}

std::string HostedShowTest::live_layer_on(const std::string& output) const {
    std::string last;
    for (const HostLine& l : m_display->lines()) {
        if (l.what == "layer" && l.field("output") == output) last = l.subject();
        // Only the destroy of the latest layer clears it: layers s1 and s2, then destroy s1, still
        // gives s2. Empty means no layer is left there.
        if (l.what == "destroy" && l.subject() == last) last.clear();
    }
    return last;
}

std::vector<std::string> HostedShowTest::pictures_off_their_buffers() {
    // Taken before the control, so results of earlier checks are left out.
    const std::size_t from = m_display->lines().size();
    m_display->control("check");
    std::vector<std::string> off;
    const std::vector<HostLine> all = m_display->lines();
    for (std::size_t i = from; i < all.size(); ++i) {
        const HostLine& l = all[i];
        // "check s3 differs 12" has the words "s3", "differs" and "12". Surfaces logged as "same"
        // or "unreadable" are not reported.
        if (l.what == "check" && l.words.size() >= 3 && l.words[1] == "differs")
            off.push_back(l.subject() + " by " + l.words[2]);
    }
    return off;
}

}  // namespace e2e
