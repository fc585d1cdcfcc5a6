// The library browser: its page at three screen sizes with 400 games whose pictures are already
// made (every iteration is one frame 16 ms after the last, the focus moving one tile every 20
// frames with its scroll and growth), the details page of a game with a cover once it has
// settled, and the rebuild of the results of a 10,000-game library with a search text. A screen
// shows the same page at every size: the UI scale is height / 720. The backdrop is not drawn.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "app/app.h"
#include "bench_support.h"
#include "core/datadir.h"
#include "core/log.h"
#include "gfx/canvas.h"
#include "screens/browse.h"
#include "screens/browse_results.h"
#include "library/sort.h"
#include "screens/details.h"

namespace {

struct BenchBrowse {
    BenchDir dir;
    BenchClock clock;
    std::unique_ptr<App> app;
    std::unique_ptr<Canvas> canvas;
    int frame = 0;

    BenchBrowse(uint32_t w, uint32_t h, int games) {
        override_data_dir(dir.path + "/data");
        (void)create_dirs(dir.path + "/data");
        set_log_echo(false);
        set_clock_source(&clock);
        app = create_app(bench_library(dir.path + "/games", games), false, EventPoster{}, {});
        auto window = std::make_shared<BenchWindow>();
        window->width = w;
        window->height = h;
        window->scale = double(h) / 720;
        app->window = window;
        canvas = std::make_unique<Canvas>(w, h, app->fonts, ui_scale(*app));
        open_browse(*app);
        app->browse.chips_focused = false;
        // Every result's picture is made once: the cache is warm.
        for (uint64_t i = 0; i < app->browse.results.size(); ++i) {
            select_browse_item(*app, i);
            app->browse.scroll = app->browse.scroll_target;
            draw();
        }
        select_browse_item(*app, 0);
        app->browse.scroll = app->browse.scroll_target;
    }
    ~BenchBrowse() {
        app.reset();
        set_clock_source(nullptr);
    }

    void draw() {
        reset_canvas(*canvas, canvas->scale);
        begin_frame(*canvas);
        begin_page(*canvas);
        const PageSize page = page_size(*app);
        draw_browse(*app, *canvas, page.w, page.h);
        end_frame(*canvas, &app->page_layers);
    }

    void step() {
        clock.advance(std::chrono::milliseconds(16));
        if (++frame % 20 == 0) {
            const uint64_t n = app->browse.results.size();
            select_browse_item(*app, (app->browse.selected + 1) % n);
        }
        draw();
    }
};

void BM_BrowsePage(benchmark::State& state) {
    BenchBrowse& browse = kept_fixture<BenchBrowse>(uint32_t(state.range(0)), uint32_t(state.range(1)), 400);
    for (auto _ : state) {
        browse.step();
        benchmark::DoNotOptimize(browse.canvas->pixmap.data.data());
    }
    state.SetLabel(fmt::format("400 games, {} pictures", browse.app->browse.cover_cache.size()));
}
BENCHMARK(BM_BrowsePage)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_DetailsPage(benchmark::State& state) {
    const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    BenchBrowse browse(w, h, 12);
    App& app = *browse.app;
    app.config.games[0].categories = {"Action", "Adventure", "Open world"};
    app.config.games[0].description =
        "A long description of the game that wraps over several lines of the details page, as store "
        "descriptions do: the world, the story, the modes and what makes it worth playing tonight.";
    open_details(app, app.config.games[0].id);
    browse.clock.advance(std::chrono::seconds(1));  // past the opening animation
    for (auto _ : state) {
        browse.clock.advance(std::chrono::milliseconds(16));
        reset_canvas(*browse.canvas, browse.canvas->scale);
        begin_frame(*browse.canvas);
        begin_page(*browse.canvas);
        const PageSize page = page_size(app);
        draw_details(app, *browse.canvas, page.w, page.h);
        end_frame(*browse.canvas, &app.page_layers);
        benchmark::DoNotOptimize(browse.canvas->pixmap.data.data());
    }
    state.SetLabel(app.details.details_cover && app.details.details_cover->art.cover ? "with cover" : "no cover");
}
BENCHMARK(BM_DetailsPage)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_RebuildBrowse(benchmark::State& state) {
    BenchDir dir;
    override_data_dir(dir.path);
    set_log_echo(false);
    Config config = default_config();
    config.auto_scan = config.live_detect = config.sound = false;
    const char* genres[] = {"Action", "Indie", "Racing", "Puzzle"};
    for (int i = 0; i < 10'000; ++i) {
        GameEntry g = make_game_entry(fmt::format("D:\\Games\\Game {}\\game_{}.exe", i, i), "", GameExtras{});
        g.categories = {genres[i % 4], genres[(i / 4) % 4]};
        g.playtime = i * 61.5;
        config.games.push_back(std::move(g));
    }
    std::unique_ptr<App> app = create_app(std::move(config), false, EventPoster{}, {});
    app->browse.query = "game 12";
    rebuild_browse(*app);
    settle_browse_results(*app);
    // Until the results are shown, on a worker or not.
    for (auto _ : state) {
        rebuild_browse(*app);
        settle_browse_results(*app);
        benchmark::DoNotOptimize(app->browse.results.data());
    }
    state.SetLabel(fmt::format("10,000 games, {} found", app->browse.results.size()));
}
BENCHMARK(BM_RebuildBrowse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The results of 100,000 games of varied names, genres and stores with descriptions of 400 bytes:
// what the UI thread copies for a rebuild (BM_BrowseResultsCopy), and the filtering and sorting of
// the copy on the worker (BM_BrowseResultsMade), for a query of a name's word, one found in every
// description, both, none by name, and none by the newest first.
const BrowseFilters kResultsCases[] = {
    {"frontier", "all", "", "all", "name"}, {"tension", "all", "", "all", "name"},
    {"frontier tension", "all", "", "all", "name"}, {"", "all", "", "all", "name"}, {"", "all", "", "all", "added"},
};

const std::vector<GameEntry>& results_library() {
    static const std::vector<GameEntry> games = [] {
        std::vector<GameEntry> out(100'000);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].id = fmt::format("{:012x}", i + 1);
            vary_bench_game(out[i], i);
            out[i].categories = clean_genres(out[i].categories);
            out[i].description = bench_description(400, int(i));
        }
        return out;
    }();
    return games;
}

void BM_BrowseResultsCopy(benchmark::State& state) {
    const BrowseFilters& filters = kResultsCases[state.range(0)];
    const std::vector<GameEntry>& library = results_library();
    ResultsWork work;
    for (auto _ : state) {
        copy_library(work, library, {}, filters);
        benchmark::DoNotOptimize(work.games.data());
    }
    state.SetLabel(fmt::format("\"{}\" by {}", filters.query, filters.sort));
}
BENCHMARK(BM_BrowseResultsCopy)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_BrowseResultsMade(benchmark::State& state) {
    const BrowseFilters& filters = kResultsCases[state.range(0)];
    ResultsWork work;
    const std::atomic<uint64_t> newest{0};
    copy_library(work, results_library(), {}, filters);
    // Each on a thread of its own, as each rebuild's worker is: no memory kept by a thread before.
    for (auto _ : state) {
        std::thread([&] { make_results(work, newest); }).join();
        benchmark::DoNotOptimize(work.ids.data());
    }
    state.SetLabel(fmt::format("\"{}\" by {}: {} found", filters.query, filters.sort, work.ids.size()));
}
BENCHMARK(BM_BrowseResultsMade)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the sort changed each time between the name and the newest first: nothing of the
// sort before is reused.
void BM_BrowseResultsResorted(benchmark::State& state) {
    ResultsWork work;
    const std::atomic<uint64_t> newest{0};
    BrowseFilters filters{"", "all", "", "all", "name"};
    for (auto _ : state) {
        state.PauseTiming();
        filters.sort = filters.sort == "name" ? "added" : "name";
        copy_library(work, results_library(), {}, filters);
        state.ResumeTiming();
        std::thread([&] { make_results(work, newest); }).join();
        benchmark::DoNotOptimize(work.ids.data());
    }
}
BENCHMARK(BM_BrowseResultsResorted)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100,000 games sorted as the Home row sorts them, by each key after another (nothing of the
// sort before is reused).
void BM_SortGames(benchmark::State& state) {
    std::vector<const GameEntry*> games;
    for (const GameEntry& g : results_library()) games.push_back(&g);
    const char* keys[] = {"name", "added", "recent", "playtime"};
    size_t turn = 0;
    for (auto _ : state) {
        sort_games(games, keys[turn++ % 4]);
        benchmark::DoNotOptimize(games.data());
    }
}
BENCHMARK(BM_SortGames)->Unit(benchmark::kMillisecond);

// The Genre chip's list of the 100,000 games' genres.
void BM_LibraryGenres(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(library_genres(results_library()));
}
BENCHMARK(BM_LibraryGenres)->Unit(benchmark::kMillisecond);

}  // namespace
