// The program in a web page: the show plays at once, and again each time the page is
// asked to after it ended; the page itself never closes.
#include <emscripten.h>

#include <cstdio>
#include <memory>

#include "app/leaf_pol.h"
#include "platform/driver.h"
#include "platform/services.h"
#include "platform/virtual/recording.h"
#include "platform/web/page.h"
#include "platform/web/web_window.h"

namespace {

// How often an ended show looks whether it is to play again.
constexpr unsigned kIdleMs = 50;

}  // namespace

int main() {
    using namespace dizirar8;
    // ?trace: every call's line on the console, which the page's standard output is.
    std::unique_ptr<TraceWriter> trace;
    if (page::tracing()) trace = std::make_unique<TraceWriter>(stdout);
    for (;;) {
        while (!page::take_play()) emscripten_sleep(kIdleMs);
        ShowClock clock;
        WebServices services(clock, trace.get());
        WebWindow window(clock, trace.get());
        Driver driver(window, services);
        driver.set_log(trace.get());
        // Ended on input, the page says how to play again.
        driver.run([&] { LEAF_POL::Main(driver, services); });
        std::fflush(stdout);
        page::ended();
    }
}
