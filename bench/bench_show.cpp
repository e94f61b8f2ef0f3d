// Drawing cost of the show on the Cairo image canvas with the waits skipped: one
// vine pass, and one whole pass of the cycle, at 1080p and 2160p; and one pass drawn as
// the screen draws it, a little at each wait, with the caches cold or warm.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/leaf_pol.h"
#include "platform/painter/image_canvas.h"
#include "platform/painter/presenter.h"
#include "show_fixture.h"

namespace {

using namespace dizirar8;

void vine_pass(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    ImageCanvas canvas(width, height);
    for (auto _ : state) {
        VirtualHost host;
        host.set_canvas(&canvas);
        Driver driver(host, host);
        SceneState scene;
        DiziRar8 window(driver, host, scene);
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
        run_show(host);
        benchmark::DoNotOptimize(canvas.pixel(width / 2, height / 2));
    }
}
BENCHMARK(whole_pass)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The screen draws what came since the last push before each wait; between two waits
// the program sleeps and other programs run, so the drawing meets cold caches. With
// `cold` 1, 8 MB is read between pushes to stand for them; with 2, also a byte of each
// page of 32 MB, so that the processor's cached page walks are gone too (each row of
// the picture lies in a page of its own). Only the pushes are timed.
void pushed_pass(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool cold = state.range(2) != 0, pages = state.range(2) == 2;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::vector<char> others(cold ? 8 << 20 : 0, 1);
    std::vector<char> paged(pages ? 32 << 20 : 0, 1);
    long read = 0;
    const WindowDesign& design = DiziRar8::design();
    for (auto _ : state) {
        state.PauseTiming();
        Presenter presenter(kSystemWindowColor);
        presenter.set_labels(design.labels, design.label_font);
        presenter.retarget(pixels.data(), width, height, width * 4, Rect{0, 0, width, height});
        VirtualHost host(VirtualHost::Options{.close_after_pauses = 1});
        host.set_canvas(&presenter);
        host.set_clock_listener([&](double, double) {
            state.ResumeTiming();
            presenter.take_changes();
            state.PauseTiming();
            for (std::size_t i = 0; i < others.size(); i += 64) read += others[i];
            for (std::size_t i = 0; i < paged.size(); i += 4096) read += paged[i];
            return true;
        });
        run_show(host);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(read);
}
BENCHMARK(pushed_pass)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 2})
    ->ArgNames({"w", "h", "cold"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
