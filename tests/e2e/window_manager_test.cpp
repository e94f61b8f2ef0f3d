// The show under a real window manager (openbox, with a private home so that no
// user's settings take part): full screen with no frame, keys reach it, and a close
// from the window manager ends it cleanly.
#include "show_fixture.h"

namespace e2e {
namespace {

class WindowManagerTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        if (HasFatalFailure()) return;
        start_window_manager();
    }
};

TEST_F(WindowManagerTest, WindowIsFullScreenWithoutAFrame) {
    start_show();
    const Window window = wait_for_running_show();
    const Geometry screen{0, 0, k_screen_width, k_screen_height, true};
    EXPECT_EQ(m_x->geometry(window), screen);
    // The frame the manager put around it, if any, is the same rectangle: no title bar
    // and no border, nothing off screen.
    EXPECT_EQ(m_x->geometry(m_x->top_level(window)), screen);
    const auto extents = m_x->cardinal_property(window, "_NET_FRAME_EXTENTS");
    if (!extents.empty()) {
        EXPECT_EQ(extents, (std::vector<long>{0, 0, 0, 0}));
    }
}

struct CloseCase {
    const char* name;
    enum { Key, WmctrlClose, DeleteMessage } how;
    friend void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }
};

class WindowManagerCloseTest : public WindowManagerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowManagerCloseTest, EndsTheShowCleanly) {
    Show& show = start_show();
    const Window window = wait_for_running_show();
    switch (GetParam().how) {
        case CloseCase::Key:
            xdotool({"key", "a"});
            break;
        case CloseCase::WmctrlClose: {
            // wmctrl asks the manager, which sends WM_DELETE_WINDOW on its own.
            const ExitStatus status = run_helper({"wmctrl", "-c", k_title}, program_environment());
            ASSERT_TRUE(status.clean()) << "wmctrl ended with " << status;
            break;
        }
        case CloseCase::DeleteMessage:
            m_x->send_delete_window(window);
            break;
    }
    expect_ended_cleanly(show);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowManagerCloseTest,
                         ::testing::Values(CloseCase{"Key", CloseCase::Key},
                                           CloseCase{"WmctrlClose", CloseCase::WmctrlClose},
                                           CloseCase{"DeleteWindowMessage", CloseCase::DeleteMessage}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
