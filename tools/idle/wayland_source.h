// The compositor's idle notifications: ext_idle_notifier_v1 where it is offered,
// else org_kde_kwin_idle. Both count the timeout in the compositor and honour its idle
// inhibitors (a video player's zwp_idle_inhibitor_v1).
#pragma once

#include <memory>

#include "options.h"
#include "source.h"

namespace dizirar8::idle {

class WaylandSource final : public IdleSource {
public:
    // The compositor of WAYLAND_DISPLAY, or null when none answers.
    static std::unique_ptr<WaylandSource> connect();
    ~WaylandSource() override;

    bool offers_ext() const;
    bool offers_kde() const;
    // Asks for the notification, through ext_idle_notifier_v1 when `ext`; the fault.
    std::optional<std::string> start(bool ext, Milliseconds timeout);

    int fd() const override;
    std::optional<std::string> prepare() override;
    std::optional<std::string> dispatch(bool readable, std::vector<Edge>& edges) override;
    bool has_pending() const override;
    std::string where() const override;

    struct State;

private:
    explicit WaylandSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace dizirar8::idle
