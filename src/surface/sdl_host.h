// The real screen: one borderless full-screen SDL window whose pixels Cairo draws into
// directly, with the run-time services the show needs (clock, waits, random numbers,
// events, the single-instance lock).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "surface/host.h"

namespace dizirar8 {

class SdlHost : public Host {
public:
    SdlHost();
    // Brings the cursor back, closes the window and shuts SDL down.
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Starts SDL's video. Returns the reason when no display can be opened; the host
    // must not be used then.
    std::optional<std::string> open();
    // Why the window could not be created, if it could not; the show then ends as if
    // the window had been closed.
    std::optional<std::string> window_failure() const;

    void load(EventHandlers& handlers) override;
    void set_bounds(int top, int left, int width, int height) override;
    void Scale(float x1, float y1, float x2, float y2) override;
    void Show() override;
    void Unload() override;
    bool is_open() const override;
    Surface& surface() override;

    void ShowCursor(std::int32_t show) override;

    float NextRandom() override;
    void SeedRandom() override;
    float ClockSeconds() override;
    int PumpEvents() override;
    bool PreviousInstanceRunning() override;

    double monotonic_seconds() override;
    void wait_starts(Wait which) override;
    void sleep_until(double deadline) override;
    void pump_until(double deadline) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace dizirar8
