// What every screen that shows the presenter's picture shares, whatever its window
// system: the picture, why the show could not go on, and the waits built on pushes:
// the picture pushed as each wait starts; the short waits asleep, cut short by an end
// signal; the long ones watching the display and the end signals.
#pragma once

#include <optional>
#include <string>

#include "surface/cairo/presenter.h"
#include "surface/screen.h"

namespace dizirar8 {

class PixelScreen : public ScreenWindow {
public:
    const std::optional<std::string>& failure() const override { return m_failure; }
    void Scale(float x1, float y1, float x2, float y2) override { m_presenter.set_corners(x1, y1, x2, y2); }
    Surface& surface() override { return m_presenter; }
    void wait_starts(Wait which) override;
    void sleep_until(double deadline) override;
    void pump_until(double deadline) override;

protected:
    explicit PixelScreen(Rgb background) : m_presenter(background) {}

    // Shows the window what changed since the last push.
    virtual void push() = 0;
    // The window closed by the system (an end signal came): it counts as closed.
    virtual void close() = 0;
    // Sends the display what is queued for it.
    virtual void flush_display() = 0;
    // The connection to the display, to watch for what it sends.
    virtual int display_fd() const = 0;
    // The display may have sent something: a long wait saw it readable, or a short
    // one slept without watching it.
    virtual void display_may_have_sent() {}
    // Whether the display's library has read events already that the screen has not
    // handled (while it flushed, or waited for an answer): a wait on the connection
    // would not see them.
    virtual bool display_has_queued() { return false; }

    Presenter m_presenter;
    std::optional<std::string> m_failure;
};

}  // namespace dizirar8
