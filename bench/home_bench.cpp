// The home page while its shelf animates, at 1920 x 1080 with 40 and with 400 games: every
// iteration is one frame 16 ms after the last, the backdrop ticks every 40 ms, and the focus moves
// one tile to the right every 20 frames (scroll and focus tweens, arrival shine and ring, running
// light, sparkles, faces of tiles coming into view with their covers loaded). A game in three has
// a cover picture beside it. "page" is draw_home alone; "frame" adds the backdrop under it.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "core/log.h"
#include "gfx/canvas.h"
#include "gfx/imgutil.h"
#include "platform/fs.h"
#include "screens/home.h"
#include "gfx/parallel.h"
#include "shell/frame.h"

namespace {

// A data folder and a library of n games (folders with a program, every third with a cover).
struct BenchHome {
    BenchDir dir;
    std::string root = dir.path;
    BenchClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<Canvas> canvas;
    int frame = 0;

    explicit BenchHome(int n) {
        override_data_dir(root + "/data");
        (void)create_dirs(root + "/data");
        set_clock_source(&clock);
        app = create_app(bench_library(root + "/games", n), false, EventPoster{}, {});
        app->window = std::make_shared<BenchWindow>();
        app->screen = Screen::Home;
        scroll_home_row(*app, false);
        canvas = std::make_unique<Canvas>(1920, 1080, app->fonts, 1);
    }
    ~BenchHome() {
        app.reset();
        set_clock_source(nullptr);
    }

    // One frame of the animating shelf.
    void step(bool with_backdrop) {
        clock.advance(std::chrono::milliseconds(16));
        if (++frame % 20 == 0) {
            HomeState& home = app->home;
            size_t next = home.selected_tile + 1 < home.home_tiles.size() ? home.selected_tile + 1 : 0;
            move_home_selection(*app, next, 1);
        }
        if (frame % 3 == 0) tick_backdrop(app->backdrop);
        reset_canvas(*canvas, 1);
        begin_frame(*canvas);
        if (with_backdrop) draw_backdrop(*app, *canvas, 1920, 1080);
        begin_page(*canvas);
        draw_home(*app, *canvas, 1920, 1080, mono_now());
        end_frame(*canvas, &app->page_layers);
    }
};

void BM_HomeShelf(benchmark::State& state) {
    BenchHome& home = kept_fixture<BenchHome>(int(state.range(0)));
    const bool with_backdrop = state.range(1) != 0;
    if (home.frame == 0)
        for (int i = 0; i < 60; ++i) home.step(with_backdrop);  // every visible face made once
    for (auto _ : state) {
        home.step(with_backdrop);
        benchmark::DoNotOptimize(home.canvas->pixmap.data.data());
    }
    state.SetLabel(fmt::format("{} games, {}", state.range(0), with_backdrop ? "frame" : "page"));
}
BENCHMARK(BM_HomeShelf)
    ->Args({40, 0})
    ->Args({400, 0})
    ->Args({40, 1})
    ->Args({400, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

namespace {

// The home page left alone at full animation: the backdrop ticks every 40 ms and each tick brings
// one frame through the whole frame composition (backdrop, page, present). Its CPU time a frame
// times 25 is the share of a core the idle shelf costs; the window's present is only a copy here.
struct IdleHome : BenchHome {
    IdleHome(int n, uint32_t w, uint32_t h) : BenchHome(n) {
        auto window = std::make_shared<BenchWindow>();
        window->width = w;
        window->height = h;
        window->keep_frames = true;
        app->window = window;
        app->has_surface = true;
        scroll_home_row(*app, false);
        for (int i = 0; i < 60; ++i) tick();  // the entrance is over, the faces are made
    }
    void tick() {
        clock.advance(std::chrono::milliseconds(40));
        tick_backdrop(app->backdrop);
        render_frame(*app);
    }
};

void BM_HomeIdle(benchmark::State& state) {
    const uint32_t w = uint32_t(state.range(1)), h = uint32_t(state.range(2));
    set_draw_threads(uint32_t(state.range(3)));
    IdleHome& home = kept_fixture<IdleHome>(int(state.range(0)), w, h);
    for (auto _ : state) home.tick();
    set_draw_threads(0);
    state.SetLabel(fmt::format("{} games, {}x{}", state.range(0), w, h));
}
// The last argument is the number of drawing threads (0: as many as the cores allow).
BENCHMARK(BM_HomeIdle)->Args({40, 1920, 1080, 0})->Args({40, 1920, 1080, 1})->Args({40, 3840, 2160, 0})->Args({40, 1280, 720, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
