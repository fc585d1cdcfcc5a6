// The backdrop behind every page: a full redraw (what each frame after an animation tick costs)
// and the still frame copied from the cache, each with and without a game's full-size art layer.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "gfx/imgutil.h"
#include "ui/backdrop.h"

namespace {

// A backdrop as on the home page with a game in focus: a blurred layer, and optionally the sharp
// art layer at the frame's size.
Backdrop game_backdrop(uint32_t w, uint32_t h, bool with_art) {
    Backdrop b = make_backdrop(0);
    b.clock = 7.5f;
    b.layers.push_back({"thumb", std::make_shared<const Pixmap>(ramp_pixmap(72, 40, true)), 1, 1});
    if (with_art) b.art_layers.push_back({"art", std::make_shared<const Pixmap>(ramp_pixmap(w, h, true)), {w, h}, 1, 1});
    return b;
}

void BM_BackdropRedraw(benchmark::State& state) {
    uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Backdrop b = game_backdrop(w, h, state.range(2) != 0);
    Canvas canvas(w, h, nullptr, 1);
    for (auto _ : state) {
        b.stale = true;
        b.clock += 0.04f;
        draw_backdrop(b, canvas, float(w), float(h));
        benchmark::DoNotOptimize(canvas.pixmap.data.data());
    }
}

void BM_BackdropCached(benchmark::State& state) {
    uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Backdrop b = game_backdrop(w, h, state.range(2) != 0);
    Canvas canvas(w, h, nullptr, 1);
    draw_backdrop(b, canvas, float(w), float(h));
    for (auto _ : state) {
        draw_backdrop(b, canvas, float(w), float(h));
        benchmark::DoNotOptimize(canvas.pixmap.data.data());
    }
}

// The enlarge step alone, base to frame.
void BM_BackdropEnlarge(benchmark::State& state) {
    uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    PixelSize base = backdrop_base_size({w, h});
    Pixmap small = ramp_pixmap(base.width, base.height, true), out;
    std::vector<uint8_t> scratch;
    for (auto _ : state) {
        enlarge_backdrop(small, {w, h}, out, scratch);
        benchmark::DoNotOptimize(out.data.data());
    }
}

}  // namespace

BENCHMARK(BM_BackdropRedraw)->ArgNames({"w", "h", "art"})->Args({1280, 720, 0})->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackdropCached)->ArgNames({"w", "h", "art"})->Args({1280, 720, 0})->Args({1920, 1080, 0})->Args({1280, 720, 1})->Args({1920, 1080, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackdropEnlarge)->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
