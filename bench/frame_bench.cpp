// Frame drawing: a representative frame of the launcher (full-screen gradient and glow, 40 rounded
// tiles with pictures, 40 lines of text) and its parts. Layout is in logical units for a 1080-unit
// high screen, scaled to the frame's pixels.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "gfx/canvas.h"
#include "gfx/fonts.h"
#include "gfx/imgutil.h"
#include "gfx/resample.h"
#include "gfx/text.h"

namespace {

// Times the drawing of one made-up launcher screen, whole and layer by layer. The draw functions
// work in logical units, and Frame holds the canvas, the tile picture and the scale that turns
// those units into pixels. A drawing benchmark makes its Frame once, then in each iteration resets
// the canvas, begins the frame, draws and ends it. The single layers are drawn at 1920 x 1080,
// where the scale is 1. Shrinking a cover uses no canvas and is timed by itself.
void draw_background(Canvas& c, float W, float H) {
    fill_rect_with(c, 0, 0, W, H,
                   LinearGradient{{0, 0}, {W, H}, {{0, {4, 16, 40, 255}}, {0.55f, {10, 30, 70, 255}}, {1, {3, 10, 24, 255}}}});
    fill_rect_with(c, 0, 0, W, H, RadialGradient{{0.9f * W, 0.1f * H}, 0.75f * W, {{0, {84, 214, 255, 88}}, {1, {84, 214, 255, 0}}}});
}

void draw_tiles(Canvas& c, const std::shared_ptr<const Pixmap>& pic) {
    for (int i = 0; i < 40; ++i) {
        // Ten tiles to a row, four rows; i / 10 divides as integers before the cast. Tile 13 lands
        // at x = 590, y = 415, and the last one ends at 1906 across and 1045 down, inside the
        // screen.
        float x = 20 + float(i % 10) * 190, y = 200 + float(i / 10) * 215;
        save(c);
        clip_rounded_rect(c, x, y, 176, 200, 12);
        draw_image(c, pic, x, y, 176, 200);
        fill_rect_with(c, x, y + 120, 176, 80, LinearGradient{{0, y + 120}, {0, y + 200}, {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 190}}}});
        draw_text_box(c, x + 10, y + 168, 156, 22, "Game title", TextStyle{15, 0.5f, 600}, Rgba{255, 255, 255, 255}, false,
                      HAlign::Left);
        // The rounded clip ends before the border is drawn; under it, any part of the stroke
        // outside the tile's shape would be cut off.
        restore(c);
        stroke_rounded_rect(c, x, y, 176, 200, 12, Rgba{255, 255, 255, i == 0 ? 230.f : 50.f}, i == 0 ? 3.f : 1.f, false);
    }
}

void draw_lines(Canvas& c) {
    static const uint16_t weights[] = {300, 400, 600, 700, 900};
    for (int i = 0; i < 40; ++i) {
        // The last line starts at 8 + 39 x 26.5 = 1041.5 and ends at 1067.5, inside the 1080
        // units. Each of the five weights serves eight lines.
        float y = 8 + float(i) * 26.5f;
        draw_text_box(c, 1500, y, 400, 26, "Last played yesterday - 12 h 40 min", TextStyle{16, 0, weights[i % 5]},
                      Rgba{225, 235, 255, 230}, false, HAlign::Left);
    }
}

struct Frame {
    Canvas canvas;
    std::shared_ptr<const Pixmap> picture;
    float scale;
    // The picture is made at the size a tile has in pixels, cut to whole ones: 117 x 133 at a
    // height of 720, 176 x 200 at 1080, 352 x 400 at 2160. Drawing it then needs next to no
    // scaling.
    Frame(uint32_t w, uint32_t h)
        : canvas(w, h, bench_fonts(), float(h) / 1080.f),
          picture(std::make_shared<const Pixmap>(
              ramp_pixmap(uint32_t(176 * float(h) / 1080.f), uint32_t(200 * float(h) / 1080.f), false))),
          scale(float(h) / 1080.f) {}
    // Width in logical units: 1280 / (720 / 1080) = 1920, so the three frame sizes share one
    // layout.
    float W() const { return float(canvas.pixmap.width) / scale; }
};

void BM_Frame(benchmark::State& state) {
    Frame f(uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        reset_canvas(f.canvas, f.scale);
        begin_frame(f.canvas);
        draw_background(f.canvas, f.W(), 1080);
        draw_tiles(f.canvas, f.picture);
        draw_lines(f.canvas);
        end_frame(f.canvas);
        benchmark::DoNotOptimize(f.canvas.pixmap.data.data());
    }
}
BENCHMARK(BM_Frame)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FrameBackground(benchmark::State& state) {
    Frame f(1920, 1080);
    for (auto _ : state) {
        reset_canvas(f.canvas, 1);
        begin_frame(f.canvas);
        draw_background(f.canvas, 1920, 1080);
        end_frame(f.canvas);
        benchmark::DoNotOptimize(f.canvas.pixmap.data.data());
    }
}
BENCHMARK(BM_FrameBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same glow through the rasteriser's own radial fill, for comparison with the direct path.
void BM_RadialThroughRasteriser(benchmark::State& state) {
    Frame f(1920, 1080);
    auto path = polygon_path({{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}});
    for (auto _ : state) {
        reset_canvas(f.canvas, 1);
        begin_frame(f.canvas);
        // The numbers of draw_background's glow worked out: 0.9 x 1920 = 1728, 0.1 x 1080 = 108,
        // 0.75 x 1920 = 1440. The linear gradient is left out, so BM_FrameBackground's time covers
        // more than this one's.
        fill_path_with(f.canvas, *path, RadialGradient{{1728, 108}, 1440, {{0, {84, 214, 255, 88}}, {1, {84, 214, 255, 0}}}});
        end_frame(f.canvas);
        benchmark::DoNotOptimize(f.canvas.pixmap.data.data());
    }
}
BENCHMARK(BM_RadialThroughRasteriser)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FrameTiles(benchmark::State& state) {
    Frame f(1920, 1080);
    for (auto _ : state) {
        reset_canvas(f.canvas, 1);
        begin_frame(f.canvas);
        draw_tiles(f.canvas, f.picture);
        end_frame(f.canvas);
        benchmark::DoNotOptimize(f.canvas.pixmap.data.data());
    }
}
BENCHMARK(BM_FrameTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FrameText(benchmark::State& state) {
    Frame f(1920, 1080);
    for (auto _ : state) {
        reset_canvas(f.canvas, 1);
        begin_frame(f.canvas);
        draw_lines(f.canvas);
        end_frame(f.canvas);
        benchmark::DoNotOptimize(f.canvas.pixmap.data.data());
    }
}
BENCHMARK(BM_FrameText)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Shrinking a large cover to a tile, as tile pictures are made.
void BM_CoverResize(benchmark::State& state) {
    RgbaImage src(1920, 1080);
    // The cast wraps at 256: byte 37 gets 259 - 256 = 3. Alpha bytes vary as well, so the source
    // is not opaque throughout.
    for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = uint8_t(i * 7);
    auto filter = ResizeFilter(state.range(0));
    for (auto _ : state) {
        // Shrinks by 3.84 across but only about 1.59 down. Making and freeing the result is part
        // of the time.
        RgbaImage out = resize_image(src, 500, 680, filter);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_CoverResize)
    ->Arg(int(ResizeFilter::Triangle))
    ->Arg(int(ResizeFilter::CatmullRom))
    ->Arg(int(ResizeFilter::Lanczos3))
    ->Arg(int(ResizeFilter::Area))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
