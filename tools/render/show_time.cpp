// One pass of the show on the virtual clock, timed.
#include "show_time.h"

#include <cmath>

#include "app/leaf_pol.h"
#include "platform/driver.h"
#include "platform/virtual/virtual_host.h"

namespace dizirar8::render {

std::int64_t pass_microseconds(std::uint32_t seed) {
    VirtualHost host(VirtualHost::Options{.seed = seed, .close_after_pauses = 1});
    Driver driver(host, host);
    driver.run([&] { LEAF_POL::Main(driver, host); });
    return std::llround(host.now() * 1e6);
}

}  // namespace dizirar8::render
