// A recorded frame, run in bands over several drawing threads, must come out byte for byte as the
// same operations drawn one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gfx/parallel.h"
#include "gfx/text.h"
#include "gfx_util.h"

namespace {

Pixmap ramp(uint32_t w, uint32_t h, bool fade) {
    RgbaImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = fade ? uint8_t(255 - y * 200 / h) : 255;
        }
    return premultiply(img);
}

// Every kind of operation a frame uses, over the whole height so the bands all have work:
// gradients straight into the pixels and through the rasteriser, a clip per tile (more masks than
// the pool keeps, so the recording flushes halfway), pictures scaled and pixel for pixel, text in
// one colour and shaded, strokes, opacity and a fractional scale.
void draw_scene(Canvas& c, const Pixmap& picture, const std::shared_ptr<const Pixmap>& shared) {
    const float W = float(c.pixmap.width) / c.scale, H = float(c.pixmap.height) / c.scale;
    fill_rect_with(c, 0, 0, W, H, LinearGradient{{0, 0}, {W, H}, {{0, {4, 16, 40, 255}}, {1, {40, 10, 24, 255}}}});
    fill_rect_with(c, 0, 0, W, H, RadialGradient{{0.8f * W, 0.2f * H}, 0.7f * W, {{0, {84, 214, 255, 120}}, {1, {84, 214, 255, 0}}}});
    if (auto band = polygon_path({{0, 0.3f * H}, {W, 0.1f * H}, {W, 0.5f * H}, {0, 0.7f * H}}))
        fill_path_with(c, *band, LinearGradient{{0, 0}, {W, 0}, {{0, {255, 80, 160, 0}}, {0.5f, {255, 80, 160, 140}}, {1, {80, 255, 160, 0}}}});
    for (int i = 0; i < 12; ++i) {
        const float x = 8 + float(i % 4) * (W / 4), y = 10 + float(i / 4) * (H / 3), w = W / 4 - 16, h = H / 3 - 20;
        save(c);
        clip_rounded_rect(c, x, y, w, h, 9);
        c.set_opacity(i % 3 == 0 ? 0.6f : 1.f);
        if (i % 2)
            draw_image(c, picture, x, y, w, h);
        else
            draw_image(c, shared, x + 3, y + 5, w * 0.7f, h * 0.9f, ImageSampling::Nearest);
        fill_rect_with(c, x, y + h / 2, w, h / 2, LinearGradient{{0, y + h / 2}, {0, y + h}, {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 190}}}});
        draw_text_box(c, x + 6, y + h - 26, w - 12, 22, "Game title " + std::to_string(i), TextStyle{15, 0.5f, 600},
                      Rgba{255, 255, 255, 230}, false, HAlign::Left);
        c.set_opacity(1);
        restore(c);
        stroke_rounded_rect(c, x, y, w, h, 9, Rgba{255, 255, 255, i == 5 ? 230.f : 60.f}, i == 5 ? 3.f : 1.f, false);
    }
    blit_pixmap(c, *shared, 17, int64_t(c.pixmap.height) / 2 - 11, 0.75f);
    save(c);
    clip_rect(c, W / 3, 0, W / 3, H);
    blit_pixmap(c, *shared, int64_t(c.pixmap.width) / 4, 3, 1.f);
    restore(c);
    draw_text_shaded(c, 20, H - 20, "URVO Varnel", TextStyle{40, 2, 900},
                     [W](float x, float y) { return Rgba{255 * x / W, 120, 255 - y, 255}; });
    for (int i = 0; i < 30; ++i)
        fill_circle(c, std::fmod(float(i) * 37.f, W), std::fmod(float(i) * 53.f, H), 2.5f, 2.5f, Rgba{210, 232, 255, 120});
    draw_line(c, 0, H, W, 0, Rgba{255, 200, 0, 200}, 2.4f, true);
    // A vignette over everything, so the last flush too is shared out in bands.
    fill_rect_with(c, 0, 0, W, H, LinearGradient{{0, 0}, {0, H}, {{0, {0, 0, 0, 130}}, {0.3f, {0, 0, 0, 0}}, {1, {0, 0, 0, 190}}}});
}

struct Drawn {
    Canvas canvas;
    explicit Drawn(float scale) : canvas(make_canvas(uint32_t(std::lround(480 * scale)), uint32_t(std::lround(300 * scale)), scale)) {}
};

TEST(Recording, BandsOnSeveralThreadsGiveTheSamePixels) {
    const Pixmap picture = ramp(70, 90, true);
    const auto shared = std::make_shared<const Pixmap>(ramp(40, 30, false));
    for (float scale : {1.f, 1.5f}) {
        Drawn once(scale);
        draw_scene(once.canvas, picture, shared);

        for (unsigned threads : {1u, 3u, 8u}) {
            set_draw_threads(threads);
            for (bool use_cores : {true, false}) {
                Drawn recorded(scale);
                // A picture handed over by reference may change as soon as the call returns; the
                // recording must have taken it as it was.
                Pixmap changing = picture;
                start_recording(recorded.canvas, use_cores);
                draw_scene(recorded.canvas, changing, shared);
                std::fill(changing.data.begin(), changing.data.end(), uint8_t(0x55));
                stop_recording(recorded.canvas);
                EXPECT_FALSE(canvas_recording(recorded.canvas));
                ASSERT_EQ(recorded.canvas.pixmap.data, once.canvas.pixmap.data)
                    << "scale " << scale << ", " << threads << " threads, cores " << use_cores;
            }
        }
        set_draw_threads(0);
        save_artifact_png(once.canvas.pixmap, "recording_scene.png");
    }
}

// A frame handed on in parts as its bands finish: every row exactly once, each already final
// when it is handed on (the copy equals the finished frame), on one thread and on several. The
// larger scale gives more bands, with work that runs in one piece across several of them.
TEST(Recording, RowsHandedOnOnceWhenFinal) {
    const Pixmap picture = ramp(70, 90, true);
    const auto shared = std::make_shared<const Pixmap>(ramp(40, 30, false));
    for (float scale : {1.f, 2.5f}) {
        Drawn once(scale);
        draw_scene(once.canvas, picture, shared);
        for (unsigned threads : {1u, 3u}) {
            set_draw_threads(threads);
            for (bool use_cores : {true, false}) {
                Drawn recorded(scale);
                const Pixmap& pm = recorded.canvas.pixmap;
                std::vector<uint8_t> copy(pm.data.size());
                std::vector<std::atomic<int>> times(pm.height);
                start_recording(recorded.canvas, use_cores);
                draw_scene(recorded.canvas, picture, shared);
                stop_recording(recorded.canvas, [&](uint32_t y0, uint32_t y1) {
                    const size_t row = size_t(pm.width) * 4;
                    std::copy_n(pm.data.data() + y0 * row, (y1 - y0) * row, copy.data() + y0 * row);
                    for (uint32_t y = y0; y < y1; ++y) times[y].fetch_add(1);
                });
                const std::string where = "scale " + std::to_string(scale) + ", " + std::to_string(threads) +
                                          " threads, cores " + std::to_string(use_cores);
                EXPECT_FALSE(canvas_recording(recorded.canvas)) << where;
                for (uint32_t y = 0; y < pm.height; ++y) ASSERT_EQ(times[y].load(), 1) << "row " << y << ", " << where;
                ASSERT_EQ(pm.data, once.canvas.pixmap.data) << where;
                ASSERT_EQ(copy, pm.data) << where;
            }
        }
        set_draw_threads(0);
    }

    // Nothing recorded: the rows are final as they stand, all at once.
    Canvas idle = make_canvas(32, 20);
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    start_recording(idle);
    stop_recording(idle, [&](uint32_t y0, uint32_t y1) { calls.emplace_back(y0, y1); });
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 20}}));
}

// A recording canvas flushes before anything reads or writes its pixels directly.
TEST(Recording, DirectAccessSeesEverythingRecordedBefore) {
    Canvas c = make_canvas(64, 64);
    start_recording(c);
    fill_rect(c, 0, 0, 64, 64, Rgba{10, 20, 30, 255});
    canvas_begin_direct(c);
    EXPECT_EQ(px(c, 5, 60), (Px{10, 20, 30, 255}));
    c.pixmap.data[0] = 1;
    canvas_end_direct(c);
    fill_rect(c, 0, 32, 64, 32, Rgba{200, 0, 0, 255});
    stop_recording(c);
    EXPECT_EQ(c.pixmap.data[0], 1);
    EXPECT_EQ(px(c, 5, 60), (Px{200, 0, 0, 255}));
}

TEST(Recording, ParallelRunsEveryJobOnce) {
    set_draw_threads(4);
    std::vector<std::atomic<int>> ran(1000);
    run_parallel(ran.size(), [&](size_t i) {
        ran[i].fetch_add(1);
        // A job that asks for parallel work runs it itself instead of waiting on the pool.
        if (i == 7) run_parallel(3, [&](size_t j) { ran[j + 500].fetch_add(1); });
    });
    for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i].load(), i >= 500 && i < 503 ? 2 : 1) << i;
    set_draw_threads(0);
}

}  // namespace
