// The X server's idle time: SYNC's IDLETIME counter, whose alarms wake the watcher
// exactly at the timeout and at the first input after it, and MIT-SCREEN-SAVER for
// what video players do on X11: XResetScreenSaver starts idle again, and
// XScreenSaverSuspend keeps the server's own screen saver from coming on at its
// timeout, which is how the watcher sees it. The server's settings are left alone.
#pragma once

#include <memory>

#include "options.h"
#include "source.h"

namespace dizirar8::idle {

class X11Source final : public IdleSource {
public:
    // The display of DISPLAY with both extensions, or null and `why`.
    static std::unique_ptr<X11Source> connect(std::string& why);
    ~X11Source() override;

    // Arms the alarm for `timeout`; the fault in one line.
    std::optional<std::string> start(Milliseconds timeout);

    int fd() const override;
    std::optional<std::string> prepare() override;
    std::optional<std::string> dispatch(bool readable, std::vector<Edge>& edges) override;
    bool has_pending() const override;
    std::optional<std::string> held() override;
    std::string where() const override;

private:
    struct State;
    explicit X11Source(std::unique_ptr<State> state);
    // Waits for the counter to reach `idle_ms` (for_idle), or to fall below the idle
    // time last waited for.
    void arm(bool for_idle, std::int64_t idle_ms);
    // The server's own screen-saver timeout; nothing when it is off.
    std::optional<std::int64_t> server_timeout_ms();
    // The idle time at which the watcher can tell a suspended screen saver.
    std::int64_t idle_decidable_at();
    // Takes the events xcb has read, whether from the socket now or earlier with a reply.
    void take_events(bool read_socket);
    std::unique_ptr<State> m;
};

}  // namespace dizirar8::idle
