// Boot splash frames: the whole scene as the frame draws it over the backdrop, at moments that
// show each stage (sunrise, wordmark with its shine, everything at once, the fade).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "ui/boot.h"

namespace {

// Arguments: width, height, boot time in milliseconds.
void BM_BootSplash(benchmark::State& state) {
    uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    float t = float(state.range(2)) / 1000.f;
    Canvas canvas(w, h, bench_fonts(), 1);
    draw_boot_scene(canvas, float(w), float(h), t);  // warms the glyph cache as a running splash has
    for (auto _ : state) {
        reset_canvas(canvas, 1);
        begin_frame(canvas);
        fill_rect(canvas, 0, 0, float(w), float(h), Rgba{6, 12, 30, 255});
        draw_boot_scene(canvas, float(w), float(h), t);
        end_frame(canvas);
        benchmark::DoNotOptimize(canvas.pixmap.data.data());
    }
}

BENCHMARK(BM_BootSplash)
    ->ArgNames({"w", "h", "t_ms"})
    ->Args({1920, 1080, 1000})
    ->Args({1920, 1080, 3200})
    ->Args({1920, 1080, 4000})
    ->Args({1920, 1080, 4900})
    ->Args({1280, 720, 3200})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
