// What the show's plain calls cost a host that cannot block: three passes of the show
// on the virtual host through the driver, built for WebAssembly with and without
// Asyncify (ASYNC). With an argument, each wait also goes back to the event loop
// (emscripten_sleep(0)), as a browser backend's would. Built and run by
// scripts/asyncify.sh; prints the calls made and the time taken.
#include <cstdio>
#include <emscripten.h>
#include "app/leaf_pol.h"
#include "platform/driver.h"
#include "platform/virtual/virtual_host.h"
using namespace dizirar8;
volatile bool g_sleep = false;
struct Count : CallSink { long n = 0; void record(const Call&) override { ++n; } };
class Yielding final : public Backend {
public:
    explicit Yielding(VirtualHost& host) : m_host(host) {}
    void open(const WindowDesign& d) override { m_host.open(d); }
    void set_corners(float a, float b, float c, float d) override { m_host.set_corners(a, b, c, d); }
    void show() override { m_host.show(); }
    void close() override { m_host.close(); }
    bool is_open() const override { return m_host.is_open(); }
    Surface& surface() override { return m_host.surface(); }
    void show_cursor(bool s) override { m_host.show_cursor(s); }
    bool poll(InputSink& sink) override { return m_host.poll(sink); }
    void present() override {}
    bool wait(double deadline, Wait which) override {
#ifdef ASYNC
        if (g_sleep) emscripten_sleep(0);
#endif
        return m_host.wait(deadline, which);
    }
    std::optional<std::string> failure() const override { return std::nullopt; }
private:
    VirtualHost& m_host;
};
int main(int argc, char**) {
    g_sleep = argc > 1;
    const double start = emscripten_get_now();
    long calls = 0;
    for (int i = 0; i < 3; ++i) {
        VirtualHost host(VirtualHost::Options{.seed = 77, .close_after_pauses = 1});
        Count count;
        host.set_sink(&count);
        Yielding backend(host);
        Driver driver(backend, host);
        driver.set_log(&count);
        driver.run([&] { LEAF_POL::Main(driver, host); });
        calls += count.n;
    }
    std::printf("calls %ld, %.1f ms for 3 passes\n", calls, emscripten_get_now() - start);
}
