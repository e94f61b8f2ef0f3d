// GNOME's idle monitor on the session bus (org.gnome.Mutter.IdleMonitor): mutter
// offers no Wayland idle protocol, and its watches honour gnome-session's inhibits.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

#include "options.h"
#include "source.h"

namespace dizirar8::idle {

class MutterSource final : public IdleSource {
public:
    explicit MutterSource(sd_bus* bus) : m_bus(bus) {}
    ~MutterSource() override;

    // Adds the idle watch; the fault in one line.
    std::optional<std::string> start(Milliseconds timeout);

    int fd() const override { return -1; }
    std::optional<std::string> prepare() override { return std::nullopt; }
    std::optional<std::string> dispatch(bool readable, std::vector<Edge>& edges) override;
    bool has_pending() const override { return !m_edges.empty() || m_fault.has_value(); }
    std::string where() const override { return "session bus"; }

private:
    static int on_owner_gone(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_watch_fired(sd_bus_message* m, void* userdata, sd_bus_error* error);
    std::optional<std::uint32_t> add_watch(const char* method, std::optional<std::uint64_t> interval);

    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_slot = nullptr;
    sd_bus_slot* m_owner_slot = nullptr;
    std::uint32_t m_idle_watch = 0;
    std::uint32_t m_active_watch = 0;
    std::vector<Edge> m_edges;
    std::optional<std::string> m_fault;
};

}  // namespace dizirar8::idle
