// The fixture of the Wayland end-to-end tests: each test gets its own headless sway
// (outputs of 1920x1080, as many as it asks for) in a directory of its own, where the
// show's surfaces are overlay layers, one per output, the real
// dizirar8 started on demand as sway's user, and a virtual pointer when it asks for
// one. Everything it started is killed in TearDown, whether the checks passed or not.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/picture.h"
#include "harness/process.h"
#include "harness/screenshot.h"
// After GoogleTest, whose names Xlib's macros (None, Bool) would spoil; for the tests
// of the choice between the window systems.
#include "harness/x_session.h"
#include "wayland/sway_session.h"
#include "wayland/virtual_pointer.h"

namespace e2e {

inline const std::string k_show_title = "Dizirar8 Prg";
inline const std::string k_show_app_id = "dizirar8";
inline constexpr int k_output_width = 1920;
inline constexpr int k_output_height = 1080;

inline constexpr milliseconds k_show_timeout{15000};
inline constexpr milliseconds k_end_timeout{5000};

// A rectangle of pixels, x0 <= x < x1 and y0 <= y < y1.
struct Area {
    int x0, y0, x1, y1;
    long size() const { return long(x1 - x0) * (y1 - y0); }
};
// Pixels of `area` that are `colour`.
long pixels_of(const Picture& picture, Area area, Rgb colour);
// Stems and leaves.
long vine_pixels(const Picture& picture);
// Where the red caption begins on an output of `width` x `height` pixels with the
// canvas fitted and centred on it: 15 units right of the canvas's left edge, 7 below
// its top.
Area caption_start(int width, int height);

// The show's picture buffers of `width` x `height` pixels as they stand in the memory
// of the process `pid` (best stopped meanwhile), read through /proc; and its smaller
// buffers of one colour, which the compositor stretches over a surface, as pictures of
// a single pixel.
std::vector<Picture> show_buffers(int pid, int width, int height);

// The fraction of `shown`'s pixels that differ from `buffer`'s: a picture of the same
// size, or a single pixel for one colour stretched over all of `shown`.
double difference_from_buffer(const Picture& shown, const Picture& buffer);

// A started dizirar8 with the file that collects its standard error.
struct ShowProcess {
    Process process;
    std::string stderr_path;
};

class WaylandShowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // How many outputs the session starts with.
    virtual int output_count() const { return 1; }

    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY of this test's session.
    Environment program_environment() const { return m_sway->client_environment(); }
    // Starts the real program as the session's user; the fixture owns it.
    ShowProcess& start_show(const Environment& env);
    ShowProcess& start_show() { return start_show(program_environment()); }
    // Returns once the show has `count` overlay layers; throws when they do not come, or
    // when the show makes a toplevel or a layer of another kind.
    void wait_for_layers(int count = 1);
    // As above, and a moment more for the first pass to begin.
    void wait_for_running_show(int count = 1);
    // The show's toplevels (none where sway has a layer shell) and its layers.
    std::vector<ViewInfo> show_views();
    LayerSurfaces show_layers();
    // Surfaces of the show of either kind.
    bool show_has_surfaces();

    // A pointer on the seat from now on; a show started after it has it from the start.
    VirtualPointer& add_pointer();
    VirtualPointer& pointer() { return *m_pointer; }
    // Types with wtype. Its keyboard joins the seat only when it starts, so it waits
    // `settle_ms` before typing (by default long enough for any show to have taken the
    // keyboard).
    void wtype(const std::vector<std::string>& args, int settle_ms = 700);

    // Exit status 0 and no surface of ours left.
    void expect_ended_cleanly(ShowProcess& show);
    // Still running after `duration`, with its layers still there.
    void expect_still_running(ShowProcess& show, milliseconds duration);

    std::unique_ptr<TempDir> m_dir;
    // The sway that m_sway runs in, when it is nested.
    std::unique_ptr<SwaySession> m_host;
    std::unique_ptr<SwaySession> m_sway;
    std::unique_ptr<VirtualPointer> m_pointer;
    std::vector<std::unique_ptr<ShowProcess>> m_shows;
};

}  // namespace e2e
