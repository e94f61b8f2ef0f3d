// The fixture of the end-to-end tests on the tests' own Wayland display (wayland_host):
// each test gets the display in a runtime directory of its own, with the outputs it
// asks for, a pipe for the display's controls and its log read back line by line; the
// real dizirar8 is started on demand. Everything is killed in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/screenshot.h"

namespace e2e {

inline constexpr milliseconds k_host_timeout{10000};

// One line of the display's log: "<ms> <what> <words…>", e.g.
// "812.4 commit s1 buffer=b2 1920x1080 scale=1 damage=1 box=0,0,1920,1080 rects=…".
struct HostLine {
    double ms = 0;
    std::string what;
    std::vector<std::string> words;  // after `what`
    std::string text;                // the whole line

    // The word after `what`, often the surface ("s1").
    std::string subject() const { return words.empty() ? "" : words.front(); }
    // The value of "name=value" among the words; empty when absent.
    std::string field(const std::string& name) const;
};

class TestDisplay {
public:
    // Starts wayland_host in `dir` with `args` (outputs and flags) and waits until it listens.
    TestDisplay(const std::string& dir, const std::vector<std::string>& args);
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a client of this display.
    Environment client_environment() const;
    // The socket's path, for a client of the test's own.
    std::string socket_path() const { return m_dir + "/" + m_socket; }
    Process& process() { return *m_process; }

    // Every line logged so far.
    std::vector<HostLine> lines() const;
    // The first line from `from` on that `match` accepts, waiting up to `timeout`;
    // throws, naming `what`, when none comes.
    HostLine wait_for(const std::string& what, const std::function<bool(const HostLine&)>& match,
                      milliseconds timeout = k_host_timeout, std::size_t from = 0) const;
    // Sends one control line and waits until the display says it has acted on it.
    HostLine control(const std::string& line);

    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
    std::string m_socket = "wayland-host";
    std::string m_log;
    int m_control = -1;
    std::unique_ptr<Process> m_process;
};

// A picture the display dumped, read back from its PNG.
Picture read_png(const std::string& path);

class HostedShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The display's outputs and flags; two outputs unless a test says otherwise.
    virtual std::vector<std::string> display_args() const {
        return {"--output", "1920x1080", "--output", "1280x1024"};
    }

    // Starts the real program on the display; the fixture owns it.
    Process& start_show();
    std::string show_errors() const { return read_file(m_dir->path() + "/dizirar8.err"); }

    // The surface ("s1") of the show's layer surface on output `output` ("o1"), once it
    // has committed a buffer; throws when none comes.
    std::string wait_for_drawn_layer(const std::string& output, milliseconds timeout = k_host_timeout);
    // The same for the show's full-screen toplevel on `output`.
    std::string wait_for_drawn_toplevel(const std::string& output, milliseconds timeout = k_host_timeout);
    // Either: the surface that the display's first `made` line ("layer", "fullscreen")
    // names on `output`, once it has committed a buffer.
    std::string wait_for_drawn(const std::string& made, const std::string& output, milliseconds timeout);
    // The commits with a buffer on `surface` logged between `from_ms` and `to_ms`.
    std::vector<HostLine> commits(const std::string& surface, double from_ms, double to_ms) const;
    // Dumps every surface and returns the picture of `surface`.
    Picture dump(const std::string& surface);
    // The same, or none when `surface` has shown no picture.
    std::optional<Picture> dump_if_drawn(const std::string& surface);
    // The layer surface on `output` that the show made last, unless it destroyed it; empty
    // when there is none.
    std::string live_layer_on(const std::string& output) const;
    // Asks the display whether each surface's picture, read through its damage alone,
    // is what its shown buffer holds; the surfaces that differ, with the count of pixels.
    std::vector<std::string> pictures_off_their_buffers();

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<TestDisplay> m_display;

    std::unique_ptr<Process> m_show;
};

}  // namespace e2e
