// Drawing cost of the show on the Cairo image canvas with the waits skipped: one
// vine pass, and one whole pass of the cycle, at 1080p and 2160p.
#include <benchmark/benchmark.h>

#include "app/leaf_pol.h"
#include "show_fixture.h"
#include "surface/cairo/image_canvas.h"

namespace {

using namespace dizirar8;

void vine_pass(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    ImageCanvas canvas(width, height);
    for (auto _ : state) {
        VirtualHost host;
        host.set_canvas(&canvas);
        SceneState scene;
        DiziRar8 window(host, host, scene);
        window.load_window();
        window.Show();
        host.SeedRandom();
        window.BackColor(PaletteColor(3));
        ShowProbe::GrowVines(window);
        benchmark::DoNotOptimize(canvas.pixel(width / 2, height / 2));
    }
}
BENCHMARK(vine_pass)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void whole_pass(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    ImageCanvas canvas(width, height);
    for (auto _ : state) {
        VirtualHost host(VirtualHost::Options{.close_after_pauses = 1});
        host.set_canvas(&canvas);
        LEAF_POL::Main(host, host);
        benchmark::DoNotOptimize(canvas.pixel(width / 2, height / 2));
    }
}
BENCHMARK(whole_pass)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
